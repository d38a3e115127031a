#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A plain UDP socket for the device side of the tests: bound to a dotted address on a port the system
// chooses (or a given one), sending and receiving single datagrams. Each system's sockets are in the
// test_udp_socket file named for it.
class CTestUDPSocket {
public:
    struct TDatagram {
        std::vector<std::uint8_t> data;
        std::string senderIP;
        std::uint16_t senderPort = 0;
        std::chrono::steady_clock::time_point receivedAt;
    };

    // Throws std::system_error when the socket cannot be made or bound, std::invalid_argument for an
    // address that is no dotted IPv4 address.
    explicit CTestUDPSocket(const std::string& address, std::uint16_t port = 0);
    ~CTestUDPSocket();
    CTestUDPSocket(const CTestUDPSocket&) = delete;
    CTestUDPSocket& operator=(const CTestUDPSocket&) = delete;

    std::uint16_t Port() const { return port_; }

    void SendTo(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> data) const;

    // The next datagram, or nothing when none arrives within the time-out.
    std::optional<TDatagram> Receive(std::chrono::milliseconds timeout) const;

private:
    class CSocket;
    std::unique_ptr<CSocket> socket_;
    std::uint16_t port_ = 0;
};
