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
// Rounds of the first length, before each further one waits twice as long as the one before, up to what
// the version query itself waits for each reply.
constexpr int kShortRounds = 4;
constexpr milliseconds kLongestRound{10000};

void DiscardInput(const CLinkCallbacks& link) {
    std::array<std::uint8_t, kDiscardPiece> stale{};
    for (int piece = 0; piece < kDiscardPieces; ++piece) {
        if (link.read(link.readContext, stale.data(), kDiscardPiece, 0) == 0) {
            return;
        }
    }
}

} // namespace

CLinkCallbacks CConfirmationReads::Callbacks() {
    return {Read, this, link_.write, link_.writeContext};
}

void CConfirmationReads::Begin(Clock::time_point deadline, const StopRequest& stop) {
    begun_ = true;
    deadline_ = deadline;
    stop_ = &stop;
}

bool CConfirmationReads::Wait(Clock::time_point until) {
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

bool CConfirmationReads::StopAsked() {
    if (!reason_ && stop_ != nullptr && *stop_) {
        reason_ = (*stop_)();
    }
    return reason_.has_value();
}

std::int32_t CConfirmationReads::Read(void* context, std::uint8_t* buffer, std::int32_t count,
                                      std::int32_t timeoutMs) {
    auto& self = *static_cast<CConfirmationReads*>(context);
    if (!self.begun_) {
        return self.link_.read(self.link_.readContext, buffer, count, timeoutMs);
    }
    return self.BoundedRead(buffer, count, timeoutMs);
}

std::int32_t CConfirmationReads::BoundedRead(std::uint8_t* buffer, std::int32_t count,
                                             std::int32_t timeoutMs) {
    // A read that asks for no wait (stale input) is one read, as it is.
    if (timeoutMs <= 0) {
        return StopAsked() ? 0 : link_.read(link_.readContext, buffer, count, 0);
    }
    const auto until = std::min(Clock::now() + milliseconds(timeoutMs), deadline_);
    for (;;) {
        // Less than a millisecond left is no wait: the link's time-outs and some systems' sleeps count whole
        // milliseconds.
        const auto now = Clock::now();
        if (StopAsked() || until - now < milliseconds(1)) {
            return 0;
        }
        const auto slice = std::min<Clock::duration>(until - now, kStopCheck);
        const auto sliceMs = std::chrono::ceil<milliseconds>(slice);
        const std::int32_t got =
            link_.read(link_.readContext, buffer, count, static_cast<std::int32_t>(sliceMs.count()));
        if (got > 0) {
            return got;
        }
        // A link that answers nothing at once (a closed connection) is asked no faster than a slice. A wait
        // for a length of time, as sleep_until on a steady clock returns at once on some systems.
        const auto rest = now + slice - Clock::now();
        if (rest > Clock::duration::zero()) {
            std::this_thread::sleep_for(rest);
        }
    }
}

CRestartAnswer AwaitRestartedVersion(const CLinkCallbacks& link, CConfirmationReads& reads,
                                     const CConfirmationTiming& timing, const StopRequest& stop) {
    const auto start = Clock::now();
    const auto deadline = start + timing.bound;
    reads.Begin(deadline, stop);
    const auto stopped = [&reads] { return CRestartAnswer{CRestartAnswer::Stopped, {}, *reads.Reason()}; };
    if (!reads.Wait(std::min(start + timing.bootPause, deadline))) {
        return stopped();
    }
    bool unreadable = false;
    try {
        auto round = timing.round;
        for (int number = 1; Clock::now() < deadline; ++number) {
            const auto roundStart = Clock::now();
            // The first rounds are short, as a device that is still starting loses what they send; those
            // after them wait longer, for a device that answers slowly.
            if (number > kShortRounds) {
                round = std::min(round * 2, kLongestRound);
            }
            DiscardInput(link);
            const auto wait =
                std::chrono::ceil<milliseconds>(std::min<Clock::duration>(round, deadline - roundStart));
            FirmwareVersion version{};
            const EVersionReply reply =
                QueryFirmwareVersion(link.read, link.readContext, link.write, link.writeContext,
                                     static_cast<std::int32_t>(wait.count()), version);
            if (reply == EVersionReply::Whole) {
                return {CRestartAnswer::Version, version, {}};
            }
            unreadable = unreadable || reply == EVersionReply::Unreadable;
            // A round that ended early (bytes that read as no version) waits out its time before the
            // next, so that a device still starting is not flooded with questions.
            if (!reads.Wait(std::min(roundStart + round, deadline))) {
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
