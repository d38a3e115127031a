#include "link/brief_wait.h"
#include "link/serial_port.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <termios.h>

EDelivery CSerialPort::WaitUntilSent(std::chrono::milliseconds limit) noexcept {
    if (!IsOpen()) {
        return EDelivery::LinkLost;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // A byte at 38400 baud takes a quarter of a millisecond; the pause grows so that a long queue is not
    // asked too often.
    std::chrono::nanoseconds pause = std::chrono::microseconds(200);
    for (;;) {
        if (PauseUnlessHungUp(port_.Get(), std::chrono::nanoseconds::zero())) {
            return EDelivery::LinkLost;
        }
        int queued = 0;
        if (::ioctl(port_.Get(), TIOCOUTQ, &queued) != 0) {
            return EDelivery::LinkLost;
        }
        if (queued == 0) {
            return EDelivery::Delivered;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return EDelivery::TimedOut;
        }
        if (PauseUnlessHungUp(port_.Get(), std::min<std::chrono::nanoseconds>(pause, left))) {
            return EDelivery::LinkLost;
        }
        pause = std::min<std::chrono::nanoseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}
