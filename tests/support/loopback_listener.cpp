#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>

namespace {

// A TCP socket bound to 127.0.0.1 at a port the system picks; returns the port.
std::uint16_t BindLoopback(const CFileDescriptor& socket) {
    // The port stays 0 from the braces, which asks the kernel for a free one; getsockname then
    // puts the real number into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (!socket || ::bind(socket.Get(), generic, size) != 0 ||
        ::getsockname(socket.Get(), generic, &size) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind to 127.0.0.1");
    }
    return ntohs(address.sin_port);
}

} // namespace

CLoopbackListener::CLoopbackListener(int receiveBuffer)
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Set before listen, since accepted connections inherit the listening socket's buffer size.
    if (listener_ && receiveBuffer > 0) {
        ::setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    port_ = BindLoopback(listener_);
    if (::listen(listener_.Get(), 4) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen");
    }
}

CFileDescriptor CLoopbackListener::Accept(std::chrono::milliseconds timeout) const {
    pollfd wait{listener_.Get(), POLLIN, 0};
    const int ready = RetryOnInterrupt([&] { return ::poll(&wait, 1, static_cast<int>(timeout.count())); });
    // On a time-out poll returns 0 and leaves errno alone, so ETIMEDOUT is supplied here.
    if (ready <= 0) {
        throw std::system_error(ready == 0 ? ETIMEDOUT : errno, std::generic_category(), "accept");
    }
    CFileDescriptor connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
        throw std::system_error(errno, std::generic_category(), "accept");
    }
    return connection;
}

CRefusingPort::CRefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    port_ = BindLoopback(socket_);
}
