#include "link/brief_wait_linux.h"
#include "link/tcp_client_posix.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

EDelivery CTcpClient::WaitUntilAcknowledged(std::chrono::milliseconds limit) {
    if (!Connected()) {
        return EDelivery::LinkLost;
    }
    // An acknowledgement comes after one round trip, or after the peer's delayed-acknowledgement time;
    // the pause starts short for the first and grows for the second.
    const EDelivery outcome = WaitUntilQueueEmpty(
        state_->socket.Get(), SIOCOUTQ, limit, std::chrono::microseconds(20), std::chrono::milliseconds(5));
    if (outcome != EDelivery::Delivered) {
        return outcome;
    }
    // An empty queue after a reset took nothing: the error says which it was.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(state_->socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        return EDelivery::LinkLost;
    }
    return EDelivery::Delivered;
}
