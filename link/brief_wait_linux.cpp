#include "link/brief_wait_linux.h"

#include <algorithm>
#include <poll.h>
#include <sys/ioctl.h>

bool PauseUnlessHungUp(int descriptor, std::chrono::nanoseconds wait) {
    if (wait < std::chrono::nanoseconds::zero()) {
        wait = std::chrono::nanoseconds::zero();
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec interval{static_cast<time_t>(seconds.count()),
                            static_cast<long>((wait - seconds).count())};
    // No events asked: only a hang-up or an error is reported, and either ends the wait at once.
    pollfd state{descriptor, 0, 0};
    return ::ppoll(&state, 1, &interval, nullptr) > 0 &&
           (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

EDelivery WaitUntilQueueEmpty(int descriptor, unsigned long request, std::chrono::milliseconds limit,
                              std::chrono::nanoseconds firstPause, std::chrono::nanoseconds longestPause) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    std::chrono::nanoseconds pause = firstPause;
    for (;;) {
        // A hang-up or a reset empties the queue without its bytes leaving, so it is looked at first.
        if (PauseUnlessHungUp(descriptor, std::chrono::nanoseconds::zero())) {
            return EDelivery::LinkLost;
        }
        int queued = 0;
        if (::ioctl(descriptor, request, &queued) != 0) {
            return EDelivery::LinkLost;
        }
        if (queued == 0) {
            return EDelivery::Delivered;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return EDelivery::TimedOut;
        }
        if (PauseUnlessHungUp(descriptor, std::min<std::chrono::nanoseconds>(pause, left))) {
            return EDelivery::LinkLost;
        }
        pause = std::min(pause * 2, longestPause);
    }
}
