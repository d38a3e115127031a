/*
 * Turns endpoint text into a listening IPv4 socket and hands out the connections that arrive on
 * it. The constructor parses first, so malformed text throws before a socket is opened; it then
 * binds, listens and stores the address read back from the kernel. Accept works on that same
 * socket and describes the client with the same formatter as the local endpoint.
 */
#include "common/exception.h"
#include "sim/ipv4_endpoint_posix.h"
#include "sim/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>

// The outputs are assigned after the checks have passed, so a throw leaves the caller's values
// untouched.
void ParseIpv4Endpoint(const std::string& endpoint, std::string& address, std::uint16_t& port) {
    const auto colon = endpoint.rfind(':');
    in_addr parsed{};
    unsigned value = 0;
    // Without a colon, npos + 1 wraps to 0 and first points at the start of the text, still a
    // valid pointer; the colon test below then refuses the input.
    const char* first = endpoint.data() + colon + 1;
    const char* last = endpoint.data() + endpoint.size();
    if (colon == std::string::npos || inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &parsed) != 1 ||
        first == last || std::from_chars(first, last, value).ptr != last || value > 65535) {
        throw CException("\"" + endpoint + "\" is not an IPv4 address and a port such as 127.0.0.1:10001");
    }
    address = endpoint.substr(0, colon);
    port = static_cast<std::uint16_t>(value);
}

CTcpListener::CTcpListener(const std::string& endpoint) {
    std::string addressText;
    std::uint16_t port = 0;
    ParseIpv4Endpoint(endpoint, addressText, port);

    socket_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    // A simulator started again right after the last one must get its port back at once.
    const int yes = 1;
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, addressText.c_str(), &address.sin_addr);
    if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot listen on " + endpoint);
    }
    if (::listen(socket_.Get(), 4) != 0) {
        throw std::system_error(errno, std::generic_category(), "listen on " + endpoint);
    }
    // Here address still holds the requested port, possibly 0; getsockname overwrites it with the
    // assigned one.
    socklen_t length = sizeof address;
    ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    local_ = FormatIpv4Endpoint(address);
}

CFileDescriptor CTcpListener::Accept(std::string& peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    CFileDescriptor connection(RetryOnInterrupt([&] {
        return ::accept4(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    }));
    if (!connection) {
        // A client that gave up while it waited in the queue is no reason to stop serving.
        if (errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK) {
            // peer keeps its old value on this path.
            return {};
        }
        throw std::system_error(errno, std::generic_category(), "accept");
    }
    // Replies are single bytes: they must leave at once, as a device's would.
    const int yes = 1;
    ::setsockopt(connection.Get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    peer = FormatIpv4Endpoint(address);
    return connection;
}
