#pragma once

// Owners of the Winsock resources: the library itself, a socket and an event.
// Windows only: included by _win32 files and nothing else.

#include <utility>
#include <winsock2.h>

// Keeps Winsock 2.2 started for as long as the object lives. Throws std::system_error when Winsock
// cannot start.
class CWinsockSession {
public:
    CWinsockSession();
    ~CWinsockSession();
    CWinsockSession(const CWinsockSession&) = delete;
    CWinsockSession& operator=(const CWinsockSession&) = delete;
};

// Owns one SOCKET and closes it exactly once. The destructor never throws.
class CWinSocket {
public:
    CWinSocket() = default;
    explicit CWinSocket(SOCKET socket) noexcept : socket_(socket) {}
    ~CWinSocket() { Reset(); }
    CWinSocket(CWinSocket&& other) noexcept : socket_(std::exchange(other.socket_, INVALID_SOCKET)) {}
    CWinSocket& operator=(CWinSocket&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.socket_, INVALID_SOCKET));
        }
        return *this;
    }
    CWinSocket(const CWinSocket&) = delete;
    CWinSocket& operator=(const CWinSocket&) = delete;

    SOCKET Get() const noexcept { return socket_; }
    explicit operator bool() const noexcept { return socket_ != INVALID_SOCKET; }
    // Closes the held socket, if any, and takes the new one.
    void Reset(SOCKET socket = INVALID_SOCKET) noexcept;

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// Owns one manual-reset Winsock event, made not signalled, and closes it with the object. Throws
// std::system_error when the system cannot make it.
class CWSAEvent {
public:
    CWSAEvent();
    ~CWSAEvent();
    CWSAEvent(const CWSAEvent&) = delete;
    CWSAEvent& operator=(const CWSAEvent&) = delete;

    WSAEVENT Get() const noexcept { return event_; }

private:
    WSAEVENT event_;
};

// The calling thread's last Winsock error as a std::system_error naming the call that failed.
[[noreturn]] void ThrowWinsockError(const char* what);
