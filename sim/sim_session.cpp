#include "sim/sim_session.h"

#include "sim/byte_stream.h"
#include "sim/exchange_log.h"
#include "sim/sim_device.h"
#include "sim/stop_signal.h"

#include <array>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class CSession {
public:
    CSession(CByteStream& stream, CSimDevice& device, CStopSignal& stop, CExchangeLog& log,
             const SSessionTiming& timing, const std::optional<std::filesystem::path>& flashFile,
             SExchangeSpan& span)
        : stream_(stream), device_(device), stop_(stop), log_(log), timing_(timing), flashFile_(flashFile),
          span_(span) {
        if (timing.baud) {
            byteTime_ = std::chrono::nanoseconds(10'000'000'000LL / *timing.baud);
        }
    }

    ESessionEnd Run() {
        std::array<std::uint8_t, 512> buffer{};
        const std::array<int, 1> descriptors{stream_.Descriptor()};
        for (;;) {
            // A restart that ends while the line is quiet is noted when it ends.
            std::optional<std::chrono::nanoseconds> timeout;
            if (const auto ends = device_.RestartEnds()) {
                timeout = std::max(*ends - Clock::now(), Clock::duration::zero());
            }
            if (!stop_.WaitReadable(descriptors, timeout)) {
                if (stop_.Requested()) {
                    return ESessionEnd::Stopped;
                }
                AdvanceDevice(Clock::now());
                continue;
            }
            const auto got = stream_.ReadSome(buffer);
            if (!got) {
                return ESessionEnd::PeerClosed;
            }
            // Bytes that arrived together crossed the line back to back, from their common arrival on.
            // Each is handled at once; only what the host can see, a reply, waits for the time at which
            // the device would have sent it. One wait per reply keeps the model's own error to one
            // wake-up instead of one for every byte.
            const auto arrived = Clock::now();
            if (!span_.firstIn) {
                span_.firstIn = arrived;
            }
            for (std::size_t i = 0; i < *got; ++i) {
                // A byte is the device's only once the last of its 10 bits has crossed the line.
                receiveClock_ = std::max(receiveClock_, arrived) + byteTime_;
                span_.lastByte = std::max(span_.lastByte, receiveClock_);
                AdvanceDevice(receiveClock_);
                for (const auto& event : device_.Receive(buffer[i], receiveClock_)) {
                    if (const auto end = Handle(event)) {
                        return *end;
                    }
                }
            }
            LogLost();
        }
    }

private:
    void AdvanceDevice(Clock::time_point now) {
        if (device_.Advance(now)) {
            LogLost();
            NoteRestartOver(device_, log_, true);
        }
    }

    // The bytes lost in a restart, one line for each run of them that arrived together.
    void LogLost() {
        if (!lost_.empty()) {
            log_.Event("lost", CExchangeLog::Hex(lost_));
            lost_.clear();
        }
    }

    std::optional<ESessionEnd> Handle(const SSimEvent& event) {
        if (event.lost) {
            lost_.insert(lost_.end(), event.received.begin(), event.received.end());
            stream_.AcknowledgeNow();
            return std::nullopt;
        }
        LogLost();
        log_.Received(event.received);
        if (event.loadDone && flashFile_) {
            device_.Memory().SaveTo(*flashFile_);
            log_.Event("note", "load complete, flash written to " + flashFile_->string());
        }
        if (event.restart) {
            log_.Event("note", "restart: " + DescribeRestart(*event.restart));
        }
        if (event.replies) {
            // The device starts to answer once the byte that asked has arrived, in the model's time.
            const auto start = receiveClock_ + timing_.replyDelay + std::chrono::milliseconds(event.lateMs);
            if (!Send(event.reply, start)) {
                return stop_.Requested() ? ESessionEnd::Stopped : ESessionEnd::PeerClosed;
            }
            span_.lastByte = std::max(span_.lastByte, Clock::now());
            log_.Sent(event.reply);
        } else {
            // No reply will carry the acknowledgement of what was just taken, "CC" above all.
            stream_.AcknowledgeNow();
        }
        if (event.closeAfter) {
            return ESessionEnd::DeviceClosed;
        }
        if (event.stopReading) {
            return AcknowledgeAhead();
        }
        return std::nullopt;
    }

    // A device that no longer reads but still sends: its acknowledgements let the updater send packet
    // after packet, which pile up unread until the line takes no more.
    ESessionEnd AcknowledgeAhead() {
        log_.Event("note", "stopped reading; acknowledging ahead");
        constexpr auto kPause = std::chrono::milliseconds(5);
        const std::vector<std::uint8_t> acknowledgements(256, 'N');
        for (;;) {
            if (stream_.HungUp()) {
                break;
            }
            const auto wrote = stream_.WriteWhatFits(acknowledgements);
            if (!wrote) {
                break;
            }
            if (*wrote == 0 && !stop_.SleepUntil(Clock::now() + kPause)) {
                return ESessionEnd::Stopped;
            }
        }
        // The pseudo-terminal outlives the connection: what the updater sent must not become the next
        // connection's commands.
        stream_.DiscardWaiting();
        return ESessionEnd::PeerClosed;
    }

    bool Send(std::span<const std::uint8_t> reply, Clock::time_point start) {
        if (byteTime_ == std::chrono::nanoseconds::zero()) {
            return stop_.SleepUntil(start) && stream_.WriteAll(reply);
        }
        // The line back to the host is busy until the previous reply has crossed it.
        sendClock_ = std::max(sendClock_, start);
        if (timing_.replyAsBlock) {
            // A TCP peer reads what one receive gives: the reply leaves whole, once it would have crossed.
            sendClock_ += byteTime_ * static_cast<long>(reply.size());
            return stop_.SleepUntil(sendClock_) && stream_.WriteAll(reply);
        }
        for (std::size_t i = 0; i < reply.size(); ++i) {
            sendClock_ += byteTime_;
            if (!stop_.SleepUntil(sendClock_) || !stream_.WriteAll(reply.subspan(i, 1))) {
                return false;
            }
        }
        return true;
    }

    CByteStream& stream_;
    CSimDevice& device_;
    CStopSignal& stop_;
    CExchangeLog& log_;
    const SSessionTiming& timing_;
    const std::optional<std::filesystem::path>& flashFile_;
    SExchangeSpan& span_;
    std::chrono::nanoseconds byteTime_{0};
    Clock::time_point receiveClock_{};
    Clock::time_point sendClock_{};
    std::vector<std::uint8_t> lost_;
};

} // namespace

void NoteRestartOver(const CSimDevice& device, CExchangeLog& log, bool connected) {
    log.Event("note",
              "restart over: firmware " + SimVersionText(device.RunningVersion()) + " runs" +
                  (connected && device.AnswersGarbage() ? ", answering garbage on this connection" : ""));
}

ESessionEnd ServeConnection(CByteStream& stream, CSimDevice& device, CStopSignal& stop, CExchangeLog& log,
                            const SSessionTiming& timing,
                            const std::optional<std::filesystem::path>& flashFile, SExchangeSpan& span) {
    return CSession(stream, device, stop, log, timing, flashFile, span).Run();
}

std::chrono::microseconds SExchangeSpan::Length() const {
    if (!firstIn || lastByte < *firstIn) {
        return std::chrono::microseconds::zero();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(lastByte - *firstIn);
}
