#include "cli/event_output.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(EstimatedTimeLeft, IsToldOnlyOnceItMeansSomething) {
    struct Row {
        const char* name;
        milliseconds elapsed;
        int percent;
        std::optional<seconds> left;
    };
    const Row rows[] = {
        {"the start", milliseconds(0), 0, std::nullopt},
        {"a first percent at once", milliseconds(200), 1, std::nullopt},
        {"a few percent, quickly", milliseconds(900), 4, std::nullopt},
        {"enough percent, too soon", milliseconds(2999), 30, std::nullopt},
        {"long enough, too few percent", seconds(20), 4, std::nullopt},
        {"both", seconds(3), 5, seconds(57)},
        {"half-way", seconds(10), 50, seconds(10)},
        {"a part of a second left is a second", milliseconds(9900), 99, seconds(1)},
        {"the end", seconds(10), 100, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EstimatedTimeLeft(row.elapsed, row.percent), row.left) << row.name;
    }
}

} // namespace
