#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// One IPv4 UDP socket on all local addresses, on a port the system chooses, allowed to send to
// broadcast addresses. A listener thread hands every datagram it receives to the read handler until
// Stop() or destruction.
class CUDPServer {
public:
    // Runs on the listener thread, once per datagram, with the payload and the sender's dotted
    // address and port. An exception it throws drops that datagram only.
    using ReadHandler = std::function<void(std::span<const std::uint8_t> data, const std::string& peerIP,
                                           std::uint16_t peerPort)>;

    // Binds the socket and starts listening. Throws std::system_error when the socket cannot be made.
    explicit CUDPServer(ReadHandler onRead);
    ~CUDPServer();
    CUDPServer(const CUDPServer&) = delete;
    CUDPServer& operator=(const CUDPServer&) = delete;

    // Ends the listener thread and waits for it; no read handler runs after it returns. Repeatable.
    void Stop() noexcept;

    // The local port the system chose.
    std::uint16_t LocalPort() const;

    // Sends one datagram to the dotted IPv4 address host and port from this socket. Throws
    // std::invalid_argument for a host that is no dotted IPv4 address, std::system_error when the
    // system refuses the send.
    void SendBuffer(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes);

private:
    // The socket, the listener thread and what wakes it, held by the system's own implementation file.
    class CImpl;
    std::unique_ptr<CImpl> impl_;
};
