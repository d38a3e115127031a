/*
 * Wraps read, write and poll on one descriptor so that a lost peer comes back as an ordinary
 * result. Reading and both ways of writing throw for other failures. WriteAll uses the descriptor
 * in the mode it finds it, while WriteWhatFits and DiscardWaiting make it non-blocking for just
 * their own duration.
 */
#include "common/file_descriptor.h"
#include "sim/byte_stream.h"
#include "sim/quick_ack.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace {

// EIO is how a pseudo-terminal's master side reports that the other side was closed.
bool PeerGone(int error) {
    return error == EIO || error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

// Makes the descriptor non-blocking for as long as it lives: a pseudo-terminal's master side is shared
// by every connection and must be blocking again afterwards.
class CNonBlocking {
public:
    // The flags are kept whole, so the destructor restores even an O_NONBLOCK that was already
    // set.
    explicit CNonBlocking(int descriptor) : descriptor_(descriptor), flags_(::fcntl(descriptor, F_GETFL)) {
        if (flags_ == -1 || ::fcntl(descriptor_, F_SETFL, flags_ | O_NONBLOCK) == -1) {
            throw std::system_error(errno, std::generic_category(), "fcntl");
        }
    }
    ~CNonBlocking() { ::fcntl(descriptor_, F_SETFL, flags_); }
    // A copy's destructor would restore the flags while the first object still relies on them.
    CNonBlocking(const CNonBlocking&) = delete;
    CNonBlocking& operator=(const CNonBlocking&) = delete;

private:
    int descriptor_;
    int flags_;
};

} // namespace

std::optional<std::size_t> CByteStream::ReadSome(std::span<std::uint8_t> buffer) {
    const ssize_t got = RetryOnInterrupt([&] { return ::read(descriptor_, buffer.data(), buffer.size()); });
    if (got > 0) {
        return static_cast<std::size_t>(got);
    }
    // Zero means end of stream and sets no errno, so it is tested first. An empty buffer can also
    // give zero and would pass for a closed peer.
    if (got == 0 || PeerGone(errno)) {
        return std::nullopt;
    }
    throw std::system_error(errno, std::generic_category(), "read");
}

std::optional<std::size_t> CByteStream::WriteWhatFits(std::span<const std::uint8_t> bytes) {
    const CNonBlocking nonBlocking(descriptor_);
    const ssize_t wrote = RetryOnInterrupt([&] { return ::write(descriptor_, bytes.data(), bytes.size()); });
    if (wrote >= 0) {
        return static_cast<std::size_t>(wrote);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return std::size_t{0};
    }
    if (PeerGone(errno)) {
        return std::nullopt;
    }
    throw std::system_error(errno, std::generic_category(), "write");
}

bool CByteStream::HungUp() const {
    // poll reports POLLHUP and POLLERR unasked, so no events are requested; the zero timeout keeps
    // it from waiting.
    pollfd state{descriptor_, 0, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR)) != 0;
}

void CByteStream::AcknowledgeNow() const {
    if (tcp_) {
        AcknowledgeAtOnce(descriptor_);
    }
}

void CByteStream::DiscardWaiting() {
    const CNonBlocking nonBlocking(descriptor_);
    std::array<std::uint8_t, 4096> buffer{};
    // Once nothing is left, the non-blocking read returns -1 and ends the loop; a blocking one
    // would wait here.
    while (RetryOnInterrupt([&] { return ::read(descriptor_, buffer.data(), buffer.size()); }) > 0) {
    }
}

bool CByteStream::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    // One write may take only part: if 6 of 10 bytes go, the next call starts at offset 6 with 4
    // left.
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
