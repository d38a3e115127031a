// The watch for a device that has not said a byte since its link opened, over a link of the test's own
// whose reads give what the row says.
#include "update/silence_watch.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct TRead {
    std::int32_t received;
    std::int32_t timeoutMs;
    bool endsAtOnce = false; // an empty read that comes back before its time-out, as a closed connection's
};

// A link whose reads give the rows' reads in turn; an empty one waits its whole time-out unless it ends at
// once.
struct TScriptedReads {
    std::deque<TRead> reads;

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count,
                             std::int32_t timeoutMs) {
        auto& self = *static_cast<TScriptedReads*>(context);
        const TRead read = self.reads.front();
        self.reads.pop_front();
        const std::int32_t given = std::min(count, read.received);
        if (given == 0 && !read.endsAtOnce) {
            std::this_thread::sleep_for(milliseconds(timeoutMs));
        }
        std::fill_n(buffer, given, std::uint8_t{'G'});
        return given;
    }
    static void Write(void* /*context*/, const std::uint8_t* /*bytes*/, std::int32_t /*count*/) {}
};

TEST(SilenceWatch, OnlyADeviceThatNeverSaidAByteIsSilent) {
    struct TRow {
        const char* name;
        std::vector<TRead> reads;
        std::optional<milliseconds> silence;
    };
    const TRow rows[] = {
        {"no read yet", {}, std::nullopt},
        {"the first reply never came", {{0, 100}}, milliseconds(100)},
        {"the last of several empty reads counts", {{0, 100}, {0, 50}}, milliseconds(50)},
        {"a reply came, then silence", {{5, 100}, {0, 100}}, std::nullopt},
        {"a reply of one byte is a reply", {{1, 100}, {0, 50}}, std::nullopt},
        {"replies only", {{5, 100}, {1, 100}}, std::nullopt},
        {"a connection closed at once is no silence", {{0, 100, true}}, std::nullopt},
        {"closed after a silent wait", {{0, 100}, {0, 100, true}}, std::nullopt},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TScriptedReads link{{row.reads.begin(), row.reads.end()}};
        CSilenceWatch watch({TScriptedReads::Read, &link, TScriptedReads::Write, &link});
        const CLinkCallbacks watched = watch.Callbacks();
        for (const TRead& read : row.reads) {
            std::uint8_t buffer[8] = {};
            EXPECT_EQ(watched.read(watched.readContext, buffer, 5, read.timeoutMs), read.received);
        }
        EXPECT_EQ(watch.Silence(), row.silence);
        EXPECT_EQ(watched.writeContext, &link) << "writes pass to the link as they are";
    }
}

} // namespace
