#include "common/windows_error_win32.h"
#include "common/winsock_win32.h"
#include "link/tcp_client.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

using Clock = std::chrono::steady_clock;

std::system_error LastError(const char* what) {
    return WindowsError(static_cast<unsigned long>(::WSAGetLastError()), what);
}

// What a select waits for on the one socket.
enum class EWaitFor { Reading, Writing, Connecting };

// Waits until the socket can be read, or written, or its connect has ended (either way), for at most the
// time until the deadline. True when it can, or has an error that the next call reports; false when the
// time passed.
bool WaitFor(SOCKET socket, EWaitFor what, Clock::time_point deadline, const char* failure) {
    const auto left = std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()),
                               std::chrono::microseconds::zero());
    timeval limit{};
    limit.tv_sec = static_cast<long>(std::min<long long>(left.count() / 1000000, LONG_MAX));
    limit.tv_usec = static_cast<long>(left.count() % 1000000);
    fd_set ready{};
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    // A connect that fails shows in the exception set, not in the writable one.
    fd_set failed{};
    FD_ZERO(&failed);
    FD_SET(socket, &failed);
    const int result = ::select(0, what == EWaitFor::Reading ? &ready : nullptr,
                                what == EWaitFor::Reading ? nullptr : &ready,
                                what == EWaitFor::Connecting ? &failed : nullptr, &limit);
    if (result == SOCKET_ERROR) {
        throw LastError(failure);
    }
    return result > 0;
}

// The error that the socket holds, 0 when none.
int PendingError(SOCKET socket) {
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return ::WSAGetLastError();
    }
    return error;
}

int ClampedCount(std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// One send of up to count bytes within the time-out; 0 when the socket took nothing in time.
std::size_t SendOnce(SOCKET socket, std::int32_t timeoutMs, const std::uint8_t* bytes, std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (bool waited = false;; waited = true) {
        // Tried at once: the socket's buffer usually has room for a whole packet, and this saves a select.
        const int sent = ::send(socket, reinterpret_cast<const char*>(bytes), ClampedCount(count), 0);
        if (sent > 0) {
            return static_cast<std::size_t>(sent);
        }
        if (sent == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) {
            throw LastError("Writing to the device failed");
        }
        if (waited && Clock::now() >= deadline) {
            return 0;
        }
        if (!WaitFor(socket, EWaitFor::Writing, deadline, "Writing to the device failed")) {
            return 0;
        }
    }
}

} // namespace

struct CTcpClient::SState {
    // Started at the first connect; a failure to start is that connect's error.
    std::optional<CWinsockSession> winsock;
    // Non-blocking from the connect on: every wait is a select with this client's own time-out.
    CWinSocket socket;
};

CTcpClient::CTcpClient() : state_(std::make_unique<SState>()) {}

CTcpClient::~CTcpClient() = default;

bool CTcpClient::Connected() const noexcept {
    return static_cast<bool>(state_->socket);
}

void CTcpClient::Close() noexcept {
    state_->socket.Reset();
}

void CTcpClient::Connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit) {
    if (!state_->winsock) {
        try {
            state_->winsock.emplace();
        } catch (const std::system_error& failure) {
            throw WindowsError(static_cast<unsigned long>(failure.code().value()),
                               "Starting the network functions failed");
        }
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        throw std::invalid_argument("'" + address + "' is not an IPv4 address");
    }
    // Not inherited, so that a program this one starts cannot keep the connection open.
    CWinSocket socket(
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket) {
        throw LastError("Creating the device connection failed");
    }
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket.Get(), static_cast<long>(FIONBIO), &nonBlocking) != 0) {
        throw LastError("Setting up the device connection failed");
    }
    // Non-blocking, so that the wait is this client's own instead of the system's retries.
    if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            throw LastError("Connecting to the device failed");
        }
        if (!WaitFor(socket.Get(), EWaitFor::Connecting, Clock::now() + limit,
                     "Connecting to the device failed")) {
            throw WindowsError(WSAETIMEDOUT, "Connecting to the device failed");
        }
        if (const int error = PendingError(socket.Get()); error != 0) {
            throw WindowsError(static_cast<unsigned long>(error), "Connecting to the device failed");
        }
    }
    state_->socket = std::move(socket);
}

void CTcpClient::StartStream(std::int32_t timeoutMs) {
    const BOOL on = TRUE;
    if (::setsockopt(state_->socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0) {
        throw LastError("Setting up the device connection failed");
    }
    SetTimeout(timeoutMs);
}

std::int32_t CTcpClient::Receive(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0 || !Connected()) {
        return 0;
    }
    // Received within this call straight into the caller's buffer: nothing is ever stored after the call
    // returned. Bytes that come later wait in the system's buffer for the next Receive.
    const SOCKET socket = state_->socket.Get();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
        if (timeoutMs_ > 0 &&
            !WaitFor(socket, EWaitFor::Reading, deadline, "Reading from the device failed")) {
            return 0;
        }
        const int got = ::recv(socket, reinterpret_cast<char*>(buffer), count, 0);
        if (got >= 0) {
            return got;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            throw LastError("Reading from the device failed");
        }
        if (timeoutMs_ == 0 || Clock::now() >= deadline) {
            return 0;
        }
    }
}

void CTcpClient::SendAll(const std::uint8_t* bytes, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    if (!Connected()) {
        throw WindowsError(WSAENOTCONN, "Writing to the device failed");
    }
    const SOCKET socket = state_->socket.Get();
    const auto total = static_cast<std::size_t>(count);
    std::size_t done = SendOnce(socket, timeoutMs_, bytes, total);
    if (done == 0) {
        done = SendOnce(socket, timeoutMs_, bytes, total);
        if (done == 0) {
            throw WindowsError(WSAETIMEDOUT, "The device stopped taking data");
        }
    }
    while (done < total) {
        const std::size_t more = SendOnce(socket, timeoutMs_, bytes + done, total - done);
        if (more == 0) {
            throw WindowsError(WSAETIMEDOUT, "The device stopped taking data");
        }
        done += more;
    }
}

EDelivery CTcpClient::WaitUntilAcknowledged(std::chrono::milliseconds /*limit*/) {
    if (!Connected()) {
        return EDelivery::LinkLost;
    }
    // Winsock does not say portably what the peer has acknowledged (SIO_TCP_INFO exists only from Windows 10
    // 1703 on, and Wine has none), so what left this machine counts as delivered unless the peer reset the
    // connection, or had closed it and so refused what came after. That shows as an error on the socket, in
    // a send of nothing (which sends nothing) or in a receive that peeks; Wine reports it only in the send.
    const SOCKET socket = state_->socket.Get();
    if (PendingError(socket) != 0 || ::send(socket, "", 0, 0) == SOCKET_ERROR) {
        return EDelivery::LinkLost;
    }
    char next = 0;
    if (::recv(socket, &next, 1, MSG_PEEK) == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) {
        return EDelivery::LinkLost;
    }
    return EDelivery::Delivered;
}
