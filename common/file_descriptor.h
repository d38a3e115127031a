#pragma once

#include <utility>

// Owns one POSIX file descriptor (a serial port, a socket, a pipe) and closes it exactly once.
// The destructor never throws. POSIX only: the headers other systems build never include it; on POSIX it is
// included by the per-system files (_posix, _linux) and their private headers.
class CFileDescriptor {
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~CFileDescriptor() { Reset(); }

    CFileDescriptor(CFileDescriptor&& other) noexcept : descriptor_(other.Release()) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const noexcept { return descriptor_; }
    bool IsOpen() const noexcept { return descriptor_ >= 0; }
    explicit operator bool() const noexcept { return IsOpen(); }

    // Gives up ownership without closing.
    int Release() noexcept { return std::exchange(descriptor_, -1); }
    // Closes the held descriptor, if any, and takes the new one.
    void Reset(int descriptor = -1) noexcept;

private:
    int descriptor_ = -1;
};

// True when the last failed system call was interrupted by a signal.
bool InterruptedSystemCall() noexcept;

// Runs a system call again for as long as it fails with EINTR; returns its last result.
template <typename Call>
auto RetryOnInterrupt(Call&& call) -> decltype(call()) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && InterruptedSystemCall());
    return result;
}
