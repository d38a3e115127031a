/*
 * Sets TCP_QUICKACK, which Linux may clear again later; failures are ignored.
 */
#include "sim/quick_ack.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

void AcknowledgeAtOnce(int socket) noexcept {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}
