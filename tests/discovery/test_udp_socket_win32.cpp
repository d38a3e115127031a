/*
 * Gives the tests an IPv4 UDP socket on top of Winsock. Each socket object holds its own Winsock
 * session next to the handle, and the constructor binds and then reads back the port the system
 * assigned. Endpoint serves both binding and sending. Failed calls there throw through
 * ThrowWinsockError, whereas Receive turns time-outs and errors alike into an empty result.
 */
#include "common/winsock_win32.h"
#include "test_udp_socket.h"

#include <stdexcept>
#include <ws2tcpip.h>

namespace {

sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    // Any result but 1 means the text is no dotted IPv4 address; names are not looked up.
    if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
        throw std::invalid_argument("not an address: " + address);
    }
    return endpoint;
}

} // namespace

// Winsock stays started for as long as the socket lives.
class CTestUDPSocket::CSocket {
public:
    // The order of these members matters: the session is built first and destroyed last, so
    // Winsock is running both when the socket is made and when it is closed.
    CWinsockSession winsock;
    CWinSocket socket;
};

CTestUDPSocket::CTestUDPSocket(const std::string& address, std::uint16_t port)
    : socket_(std::make_unique<CSocket>()) {
    // No SO_REUSEADDR: on Windows it would let this socket take a port another one is bound to.
    socket_->socket.Reset(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!socket_->socket) {
        ThrowWinsockError("socket");
    }
    sockaddr_in local = Endpoint(address, port);
    if (::bind(socket_->socket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ThrowWinsockError(("bind " + address).c_str());
    }
    // Replaces the requested port in local with the bound one, which differs when port 0 was asked
    // for.
    int length = sizeof local;
    ::getsockname(socket_->socket.Get(), reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
}

// Must stand after CSocket is complete, since unique_ptr deletes it here.
CTestUDPSocket::~CTestUDPSocket() = default;

void CTestUDPSocket::SendTo(const std::string& address, std::uint16_t port,
                            std::span<const std::uint8_t> data) const {
    const sockaddr_in target = Endpoint(address, port);
    if (::sendto(socket_->socket.Get(), reinterpret_cast<const char*>(data.data()),
                 static_cast<int>(data.size()), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) == SOCKET_ERROR) {
        ThrowWinsockError(("sendto " + address).c_str());
    }
}

std::optional<CTestUDPSocket::TDatagram> CTestUDPSocket::Receive(std::chrono::milliseconds timeout) const {
    WSAPOLLFD watched{socket_->socket.Get(), POLLRDNORM, 0};
    // Zero is a time-out and a negative value an error; neither leaves anything to read.
    if (::WSAPoll(&watched, 1, static_cast<INT>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    TDatagram datagram;
    datagram.data.resize(65536);
    sockaddr_in sender{};
    int length = sizeof sender;
    // This call would block on an empty queue, so it comes only after WSAPoll has reported the
    // socket. An earlier send to a closed port can show up here as an error on Windows, and it too
    // becomes an empty result.
    const int received =
        ::recvfrom(socket_->socket.Get(), reinterpret_cast<char*>(datagram.data.data()),
                   static_cast<int>(datagram.data.size()), 0, reinterpret_cast<sockaddr*>(&sender), &length);
    if (received == SOCKET_ERROR) {
        return std::nullopt;
    }
    // Cuts the 65536-byte buffer to the real length, which may be 0 for an empty datagram.
    datagram.data.resize(static_cast<std::size_t>(received));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
    datagram.senderIP = text;
    datagram.senderPort = ntohs(sender.sin_port);
    datagram.receivedAt = std::chrono::steady_clock::now();
    return datagram;
}
