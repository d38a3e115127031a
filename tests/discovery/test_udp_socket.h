#pragma once

#include "common/file_descriptor.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <system_error>
#include <vector>

// A plain UDP socket for the device side of the tests: bound to a dotted address on a port the system
// chooses (or a given one), sending and receiving single datagrams.
class CTestUDPSocket {
public:
    struct TDatagram {
        std::vector<std::uint8_t> data;
        std::string senderIP;
        std::uint16_t senderPort = 0;
        std::chrono::steady_clock::time_point receivedAt;
    };

    explicit CTestUDPSocket(const std::string& address, std::uint16_t port = 0)
        : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        if (!socket_) {
            throw std::system_error(errno, std::generic_category(), "socket");
        }
        const int enable = 1;
        ::setsockopt(socket_.Get(), SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
        sockaddr_in local = Endpoint(address, port);
        if (::bind(socket_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            throw std::system_error(errno, std::generic_category(), "bind " + address);
        }
        socklen_t length = sizeof local;
        ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }

    std::uint16_t Port() const { return port_; }

    void SendTo(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> data) const {
        const sockaddr_in target = Endpoint(address, port);
        if (::sendto(socket_.Get(), data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                     sizeof target) < 0) {
            throw std::system_error(errno, std::generic_category(), "sendto " + address);
        }
    }

    // The next datagram, or nothing when none arrives within the time-out.
    std::optional<TDatagram> Receive(std::chrono::milliseconds timeout) const {
        pollfd watched{socket_.Get(), POLLIN, 0};
        if (RetryOnInterrupt([&] { return ::poll(&watched, 1, static_cast<int>(timeout.count())); }) <= 0) {
            return std::nullopt;
        }
        TDatagram datagram;
        datagram.data.resize(65536);
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const ssize_t received = ::recvfrom(socket_.Get(), datagram.data.data(), datagram.data.size(),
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

private:
    static sockaddr_in Endpoint(const std::string& address, std::uint16_t port) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) != 1) {
            throw std::invalid_argument("not an address: " + address);
        }
        return endpoint;
    }

    CFileDescriptor socket_;
    std::uint16_t port_ = 0;
};
