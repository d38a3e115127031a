#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Reads and writes one connected stream descriptor (a TCP connection or a pseudo-terminal's master side)
// and tells a peer that has gone from an error of our own.
class CByteStream {
public:
    // tcp: the descriptor is a TCP connection, whose receipt of bytes can be acknowledged on its own.
    explicit CByteStream(int descriptor, bool tcp = false) : descriptor_(descriptor), tcp_(tcp) {}

    int Descriptor() const { return descriptor_; }

    // Reads what is there (call when readable); nothing when the peer closed or hung up.
    // Throws std::system_error for other failures.
    std::optional<std::size_t> ReadSome(std::span<std::uint8_t> buffer);

    // Writes every byte; false when the peer has gone. Throws std::system_error for other failures.
    bool WriteAll(std::span<const std::uint8_t> bytes);

    // Writes what fits at once, without waiting: the count written (0 when the line is full), nothing when
    // the peer has gone. Throws std::system_error for other failures.
    std::optional<std::size_t> WriteWhatFits(std::span<const std::uint8_t> bytes);

    // True when the peer has hung up (the pseudo-terminal's other side closed) or the connection failed.
    bool HungUp() const;

    // Reads and drops whatever is waiting, without waiting for more.
    void DiscardWaiting();

    // TCP: acknowledges what was read so far now, as a device's small TCP stack does for bytes it does not
    // answer, instead of after the system's delayed-acknowledgement time. Nothing on a pseudo-terminal.
    void AcknowledgeNow() const;

private:
    int descriptor_;
    bool tcp_;
};
