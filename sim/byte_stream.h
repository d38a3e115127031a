#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Reads and writes one connected stream descriptor (a TCP connection or a pseudo-terminal's master side)
// and tells a peer that has gone from an error of our own.
class CByteStream {
public:
    explicit CByteStream(int descriptor) : descriptor_(descriptor) {}

    int Descriptor() const { return descriptor_; }

    // Reads what is there (call when readable); nothing when the peer closed or hung up.
    // Throws std::system_error for other failures.
    std::optional<std::size_t> ReadSome(std::span<std::uint8_t> buffer);

    // Writes every byte; false when the peer has gone. Throws std::system_error for other failures.
    bool WriteAll(std::span<const std::uint8_t> bytes);

private:
    int descriptor_;
};
