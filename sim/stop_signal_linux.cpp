#include "sim/stop_signal.h"

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <system_error>
#include <vector>

CStopSignal::CStopSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "pthread_sigmask");
    }
    signals_.Reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    // A peer that goes away while we write must end its connection, not the simulator.
    std::signal(SIGPIPE, SIG_IGN);
    // The waits model byte times on the line; the kernel's default slack of 50 us would lengthen each.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::optional<std::size_t> CStopSignal::WaitReadable(std::span<const int> descriptors,
                                                     std::optional<std::chrono::nanoseconds> timeout) {
    if (requested_) {
        return std::nullopt;
    }
    std::vector<pollfd> polled;
    for (const int descriptor : descriptors) {
        polled.push_back({descriptor, POLLIN, 0});
    }
    polled.push_back({signals_.Get(), POLLIN, 0});

    const auto deadline =
        std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds::zero());
    for (;;) {
        timespec wait{};
        if (timeout) {
            const auto left =
                std::max(std::chrono::nanoseconds::zero(), deadline - std::chrono::steady_clock::now());
            wait.tv_sec = static_cast<time_t>(left.count() / 1000000000);
            wait.tv_nsec = static_cast<long>(left.count() % 1000000000);
        }
        const int result = ppoll(polled.data(), polled.size(), timeout ? &wait : nullptr, nullptr);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }
        if (polled.back().revents != 0) {
            requested_ = true;
            return std::nullopt;
        }
        for (std::size_t i = 0; i + 1 < polled.size(); ++i) {
            // A hang-up counts as readable: the read that follows tells the caller the peer has gone.
            if (polled[i].revents != 0) {
                return i;
            }
        }
        if (result == 0) {
            return std::nullopt;
        }
    }
}

bool CStopSignal::SleepUntil(std::chrono::steady_clock::time_point until) {
    using std::chrono::steady_clock;
    // A timed wait wakes tens of microseconds late, which a modelled byte time of 260 us at 38400 baud
    // would notice: the last stretch is waited out on the clock instead.
    constexpr std::chrono::microseconds kSpin{60};
    while (!requested_ && steady_clock::now() < until - kSpin) {
        WaitReadable({}, until - kSpin - steady_clock::now());
    }
    while (!requested_ && steady_clock::now() < until) {
    }
    return !requested_;
}
