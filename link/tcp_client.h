#pragma once

#include "link/delivery.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// A blocking IPv4 TCP client with timed receives and sends. Every packet to a DID waits for a short
// answer, so small writes go out at once (no Nagle delay) and each block in as few sends as it can.
class CTcpClient {
public:
    CTcpClient();
    // Closes the connection if one is open.
    ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    // Connects to a dotted IPv4 address and a port, waiting at most limit for the peer's answer (instead
    // of the system's minutes of retries). Throws std::invalid_argument for an address that is not dotted
    // IPv4 and std::system_error when the connection cannot be made, with a code equal to
    // std::errc::timed_out when limit passed.
    void Connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit);

    // Readies the connection for timed transfers with the given time-out: small writes are sent at
    // once. Throws std::system_error.
    void StartStream(std::int32_t timeoutMs);

    bool Connected() const noexcept;

    // Closes the connection if one is open. Never fails.
    void Close() noexcept;

    // The time-out of later receives and of each send attempt (0 or less: do not wait).
    void SetTimeout(std::int32_t milliseconds) noexcept { timeoutMs_ = milliseconds < 0 ? 0 : milliseconds; }

    // Waits up to the time-out for data and stores what one receive delivers (1 to count bytes);
    // 0 when nothing came in time or the peer closed. Throws std::system_error when the receive fails.
    std::int32_t Receive(std::uint8_t* buffer, std::int32_t count);

    // Sends the whole block. A first attempt that the peer takes nothing of within the time-out is tried
    // once more; a further attempt that moves nothing, or a failed send, throws std::system_error.
    void SendAll(const std::uint8_t* bytes, std::int32_t count);

    // Waits until the peer has acknowledged every byte sent, for at most limit. LinkLost when the peer
    // reset the connection, or had closed it and so refused what came after (a closed socket answers
    // data with a reset).
    EDelivery WaitUntilAcknowledged(std::chrono::milliseconds limit);

private:
    // The connection as the system keeps it.
    struct SState;
    std::unique_ptr<SState> state_;
    std::int32_t timeoutMs_ = 0;
};
