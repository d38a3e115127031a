/*
 * Recomputes the time left before each poll, so repeated signals cannot extend the wait.
 */
#include "common/poll_posix.h"

#include "common/file_descriptor.h"

#include <poll.h>

std::optional<short> PollUntil(int descriptor, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up, 0.4 ms left becomes 1; rounding down would poll with 0 and report a time-out
        // early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd request{descriptor, events, 0};
        const int ready = ::poll(&request, 1, static_cast<int>(left.count() < 0 ? 0 : left.count()));
        if (ready > 0) {
            return request.revents;
        }
        if (ready == 0) {
            return static_cast<short>(0);
        }
        if (!InterruptedSystemCall()) {
            return std::nullopt;
        }
    }
}
