#include "common/file_descriptor.h"
#include "sim/byte_stream.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace {

// EIO is how a pseudo-terminal's master side reports that the other side was closed.
bool PeerGone(int error) {
    return error == EIO || error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

} // namespace

std::optional<std::size_t> CByteStream::ReadSome(std::span<std::uint8_t> buffer) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(descriptor_, buffer.data(), buffer.size()); });
    if (got > 0) {
        return static_cast<std::size_t>(got);
    }
    if (got == 0 || PeerGone(errno)) {
        return std::nullopt;
    }
    throw std::system_error(errno, std::generic_category(), "read");
}

bool CByteStream::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote =
            RetryOnInterrupt([&] { return ::write(descriptor_, bytes.data() + done, bytes.size() - done); });
        if (wrote < 0) {
            if (PeerGone(errno)) {
                return false;
            }
            throw std::system_error(errno, std::generic_category(), "write");
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}
