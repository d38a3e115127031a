#include "update/restart_confirmation.h"

#include "common/exception.h"
#include "loader/load_sequence.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks whether it is to stop.
constexpr milliseconds kStopCheck{50};
// Stale input is read away in pieces of this size, at most this many of them: a device that keeps
// talking cannot hold a round up.
constexpr std::int32_t kDiscardPiece = 64;
constexpr int kDiscardPieces = 64;

// The link's reads, cut into short waits that end at the bound and when a stop is asked for.
class CBoundedReads {
public:
    CBoundedReads(const CLinkCallbacks& link, Clock::time_point deadline,
                  const std::function<std::optional<std::string>()>& stop)
        : link_(link), deadline_(deadline), stop_(stop) {}

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count,
                             std::int32_t timeoutMs) {
        return static_cast<CBoundedReads*>(context)->DoRead(buffer, count, timeoutMs);
    }

    // False once a stop was asked for; the reason is kept.
    bool Wait(Clock::time_point until) {
        for (;;) {
            if (StopAsked()) {
                return false;
            }
            const auto now = Clock::now();
            if (now >= until) {
                return true;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStopCheck));
        }
    }

    bool StopAsked() {
        if (!reason_ && stop_) {
            reason_ = stop_();
        }
        return reason_.has_value();
    }
    const std::optional<std::string>& Reason() const { return reason_; }

private:
    std::int32_t DoRead(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) {
        const auto until = std::min(Clock::now() + milliseconds(timeoutMs), deadline_);
        for (;;) {
            const auto now = Clock::now();
            if (StopAsked() || now >= until) {
                return 0;
            }
            const auto slice = std::min<Clock::duration>(until - now, kStopCheck);
            const auto sliceMs = std::chrono::ceil<milliseconds>(slice);
            const std::int32_t got =
                link_.read(link_.readContext, buffer, count, static_cast<std::int32_t>(sliceMs.count()));
            if (got > 0) {
                return got;
            }
            // A link that answers nothing at once (a closed connection) is asked no faster than a slice.
            const auto sliceEnd = now + slice;
            if (Clock::now() < sliceEnd) {
                std::this_thread::sleep_until(sliceEnd);
            }
        }
    }

    CLinkCallbacks link_;
    Clock::time_point deadline_;
    const std::function<std::optional<std::string>()>& stop_;
    std::optional<std::string> reason_;
};

void DiscardInput(const CLinkCallbacks& link) {
    std::array<std::uint8_t, kDiscardPiece> stale{};
    for (int piece = 0; piece < kDiscardPieces; ++piece) {
        if (link.read(link.readContext, stale.data(), kDiscardPiece, 0) == 0) {
            return;
        }
    }
}

} // namespace

CRestartAnswer AwaitRestartedVersion(const CLinkCallbacks& link, const CConfirmationTiming& timing,
                                     const std::function<std::optional<std::string>()>& stop) {
    const auto start = Clock::now();
    const auto deadline = start + timing.bound;
    CBoundedReads reads(link, deadline, stop);
    const auto stopped = [&reads] { return CRestartAnswer{CRestartAnswer::Stopped, {}, *reads.Reason()}; };
    if (!reads.Wait(std::min(start + timing.bootPause, deadline))) {
        return stopped();
    }
    bool unreadable = false;
    try {
        for (auto roundStart = Clock::now(); roundStart < deadline; roundStart = Clock::now()) {
            DiscardInput(link);
            const auto wait = std::chrono::ceil<milliseconds>(
                std::min<Clock::duration>(timing.round, deadline - roundStart));
            FirmwareVersion version{};
            const EVersionReply reply =
                QueryFirmwareVersion(CBoundedReads::Read, &reads, link.write, link.writeContext,
                                     static_cast<std::int32_t>(wait.count()), version);
            if (reply == EVersionReply::Whole) {
                return {CRestartAnswer::Version, version, {}};
            }
            unreadable = unreadable || reply == EVersionReply::Unreadable;
            // A round that ended early (bytes that read as no version) waits out its time before the
            // next, so that a device still starting is not flooded with questions.
            if (!reads.Wait(std::min(roundStart + timing.round, deadline))) {
                return stopped();
            }
        }
    } catch (const CException& error) {
        return {CRestartAnswer::LinkFailed, {}, error.what()};
    } catch (const std::system_error& error) {
        return {CRestartAnswer::LinkFailed, {}, error.what()};
    }
    if (reads.StopAsked()) {
        return stopped();
    }
    return {unreadable ? CRestartAnswer::Unreadable : CRestartAnswer::Silent, {}, {}};
}
