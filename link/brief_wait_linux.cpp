#include "link/brief_wait.h"

#include <poll.h>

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
