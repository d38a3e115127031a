#include "link/brief_wait.h"
#include "link/tcp_client.h"

#include <algorithm>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

EDelivery CTcpClient::WaitUntilAcknowledged(std::chrono::milliseconds limit) {
    if (!Connected()) {
        return EDelivery::LinkLost;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // An acknowledgement comes after one round trip, or after the peer's delayed-acknowledgement time;
    // the pause starts short for the first and grows for the second.
    std::chrono::nanoseconds pause = std::chrono::microseconds(20);
    for (;;) {
        // A reset purges the queue without acknowledging it, so the error is looked at first.
        if (PauseUnlessHungUp(socket_.Get(), std::chrono::nanoseconds::zero())) {
            return EDelivery::LinkLost;
        }
        int unacknowledged = 0;
        if (::ioctl(socket_.Get(), SIOCOUTQ, &unacknowledged) != 0) {
            return EDelivery::LinkLost;
        }
        if (unacknowledged == 0) {
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(socket_.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                return EDelivery::LinkLost;
            }
            return EDelivery::Delivered;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return EDelivery::TimedOut;
        }
        if (PauseUnlessHungUp(socket_.Get(), std::min<std::chrono::nanoseconds>(pause, left))) {
            return EDelivery::LinkLost;
        }
        pause = std::min<std::chrono::nanoseconds>(pause * 2, std::chrono::milliseconds(5));
    }
}
