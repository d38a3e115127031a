/*
 * Gives the tests an IPv4 UDP socket on top of the POSIX socket calls. The constructor makes and
 * binds the socket and then reads back its port, which peers need in order to reach it. Endpoint
 * turns dotted text into a socket address for both binding and sending. Setup and send failures
 * throw, while Receive reports a time-out and a failed read alike as no datagram.
 */
#include "common/file_descriptor.h"
#include "test_udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>

namespace {

sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    // inet_pton gives 1 only for a full dotted address. A host name gives 0 and is refused without
    // a lookup.
    if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        throw std::invalid_argument("not an address: " + address);
    }
    return endpoint;
}

} // namespace

class CTestUDPSocket::CSocket : public CFileDescriptor {
public:
    using CFileDescriptor::CFileDescriptor;
};

CTestUDPSocket::CTestUDPSocket(const std::string& address, std::uint16_t port)
    : socket_(std::make_unique<CSocket>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))) {
    if (!*socket_) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    const int enable = 1;
    ::setsockopt(socket_->Get(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    sockaddr_in local = Endpoint(address, port);
    if (::bind(socket_->Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind " + address);
    }
    // With port 0 the system picks the port during bind, so the real number is known only by
    // asking for the bound address, which overwrites local.
    socklen_t length = sizeof local;
    ::getsockname(socket_->Get(), reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

// Defined here because the header only declares CSocket, and unique_ptr needs the complete type to
// delete it.
CTestUDPSocket::~CTestUDPSocket() = default;

void CTestUDPSocket::SendTo(const std::string& address, std::uint16_t port,
                            std::span<const std::uint8_t> data) const {
    const sockaddr_in target = Endpoint(address, port);
    if (::sendto(socket_->Get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) < 0) {
        throw std::system_error(errno, std::generic_category(), "sendto " + address);
    }
}

std::optional<CTestUDPSocket::TDatagram> CTestUDPSocket::Receive(std::chrono::milliseconds timeout) const {
    pollfd watched{socket_->Get(), POLLIN, 0};
    if (RetryOnInterrupt([&] { return ::poll(&watched, 1, static_cast<int>(timeout.count())); }) <= 0) {
        return std::nullopt;
    }
    TDatagram datagram;
    // More than the 65507 bytes a UDP datagram over IPv4 can carry, so none is cut short. The
    // vector shrinks to the received length below; an empty datagram gives empty data, not
    // nullopt.
    datagram.data.resize(65536);
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    // A datagram that poll announced can still be gone by now. MSG_DONTWAIT turns that into an
    // error instead of a block beyond the time-out.
    const ssize_t received = ::recvfrom(socket_->Get(), datagram.data.data(), datagram.data.size(),
                                        MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) {
        return std::nullopt;
    }
    datagram.data.resize(static_cast<std::size_t>(received));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    datagram.senderIP = text;
    datagram.senderPort = ntohs(sender.sin_port);
    datagram.receivedAt = std::chrono::steady_clock::now();
    return datagram;
}
