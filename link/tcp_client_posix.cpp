#include "link/tcp_client_posix.h"

#include "common/poll_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::system_error LastError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Waits for events on the socket until the deadline, across signals. Returns the events seen,
// 0 when the deadline passed.
short WaitFor(int socket, short events, Clock::time_point deadline) {
    const auto seen = PollUntil(socket, events, deadline);
    if (!seen) {
        throw LastError("Waiting for the device connection failed");
    }
    return *seen;
}

Clock::time_point DeadlineAfter(std::int32_t timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// What a receive's result means: the bytes stored, 0 when nothing came in time.
std::int32_t FinishReceive(ssize_t got) {
    if (got >= 0) {
        return static_cast<std::int32_t>(got);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return 0;
    }
    throw LastError("Reading from the device failed");
}

// Applies the receive time-out to the socket when it differs from the one applied last.
void SetReceiveTimeout(int socket, std::chrono::milliseconds& applied, std::chrono::milliseconds wait) {
    if (wait == applied) {
        return;
    }
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(wait.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
        throw LastError("Reading from the device failed");
    }
    applied = wait;
}

// One send of up to count bytes within the time-out; 0 when the socket took nothing in time.
std::size_t SendOnce(int socket, std::int32_t timeoutMs, const std::uint8_t* bytes, std::size_t count) {
    const auto deadline = DeadlineAfter(timeoutMs);
    for (bool waited = false;; waited = true) {
        // Try at once: the socket's buffer usually has room for a whole packet, and this saves a poll.
        const ssize_t sent =
            RetryOnInterrupt([&] { return ::send(socket, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (sent > 0) {
            return static_cast<std::size_t>(sent);
        }
        if (sent == -1 && errno != EAGAIN && errno != EWOULDBLOCK) {
            throw LastError("Writing to the device failed");
        }
        // An error or hang-up wakes the wait at once; the next send then reports its reason, and the
        // deadline bounds the rare case where it does not.
        if (waited && Clock::now() >= deadline) {
            return 0;
        }
        if (WaitFor(socket, POLLOUT, deadline) == 0) {
            return 0;
        }
    }
}

} // namespace

CTcpClient::CTcpClient() : state_(std::make_unique<SState>()) {}

CTcpClient::~CTcpClient() = default;

bool CTcpClient::Connected() const noexcept {
    return state_->socket.IsOpen();
}

void CTcpClient::Close() noexcept {
    state_->socket.Reset();
}

void CTcpClient::Connect(const std::string& address, std::uint16_t port, std::chrono::milliseconds limit) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        throw std::invalid_argument("'" + address + "' is not an IPv4 address");
    }
    // Non-blocking while it connects, so that the wait is this client's own; blocking again afterwards,
    // as receives wait under the socket's time-out.
    CFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
    if (!socket) {
        throw LastError("Creating the device connection failed");
    }
    const auto* peerAddress = reinterpret_cast<const sockaddr*>(&peer);
    if (::connect(socket.Get(), peerAddress, sizeof peer) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            throw LastError("Connecting to the device failed");
        }
        if (WaitFor(socket.Get(), POLLOUT, Clock::now() + limit) == 0) {
            throw std::system_error(ETIMEDOUT, std::generic_category(), "Connecting to the device failed");
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            throw LastError("Connecting to the device failed");
        }
        if (error != 0) {
            throw std::system_error(error, std::generic_category(), "Connecting to the device failed");
        }
    }
    const int flags = ::fcntl(socket.Get(), F_GETFL);
    if (flags == -1 || ::fcntl(socket.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw LastError("Setting up the device connection failed");
    }
    state_->socket = std::move(socket);
    state_->receiveTimeoutSet = std::chrono::milliseconds::zero();
}

void CTcpClient::StartStream(std::int32_t timeoutMs) {
    const int on = 1;
    if (::setsockopt(state_->socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        throw LastError("Setting up the device connection failed");
    }
    SetTimeout(timeoutMs);
}

std::int32_t CTcpClient::Receive(std::uint8_t* buffer, std::int32_t count) {
    if (count <= 0 || !Connected()) {
        return 0;
    }
    // Received within this call straight into the caller's buffer: nothing is ever stored after the
    // call returned. Bytes that come later wait in the system's buffer for the next Receive.
    const auto length = static_cast<std::size_t>(count);
    if (timeoutMs_ == 0) {
        return FinishReceive(
            RetryOnInterrupt([&] { return ::recv(state_->socket.Get(), buffer, length, MSG_DONTWAIT); }));
    }
    // One blocking receive under the socket's own time-out: every packet waits for its answer, and a
    // poll before each receive would double the system calls of a load.
    const auto deadline = DeadlineAfter(timeoutMs_);
    for (auto wait = std::chrono::milliseconds(timeoutMs_);;) {
        SetReceiveTimeout(state_->socket.Get(), state_->receiveTimeoutSet, wait);
        const ssize_t got = ::recv(state_->socket.Get(), buffer, length, 0);
        if (got >= 0 || errno != EINTR) {
            return FinishReceive(got);
        }
        // A signal ends the wait early; what is left of the time-out still applies.
        wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (wait <= std::chrono::milliseconds::zero()) {
            return 0;
        }
    }
}

void CTcpClient::SendAll(const std::uint8_t* bytes, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    if (!Connected()) {
        throw std::system_error(ENOTCONN, std::generic_category(), "Writing to the device failed");
    }
    const auto total = static_cast<std::size_t>(count);
    std::size_t done = SendOnce(state_->socket.Get(), timeoutMs_, bytes, total);
    if (done == 0) {
        done = SendOnce(state_->socket.Get(), timeoutMs_, bytes, total);
        if (done == 0) {
            throw std::system_error(ETIMEDOUT, std::generic_category(), "The device stopped taking data");
        }
    }
    while (done < total) {
        const std::size_t more = SendOnce(state_->socket.Get(), timeoutMs_, bytes + done, total - done);
        if (more == 0) {
            throw std::system_error(ETIMEDOUT, std::generic_category(), "The device stopped taking data");
        }
        done += more;
    }
}
