/*
 * Opens a TCP connection or a serial device and moves bytes over it, waiting with poll before each
 * read so that a silent peer cannot hang a test. Receive records an end of file or a read error in
 * closed_, and PeerClosed loops over Receive until that flag is set or its time runs out.
 * ReceiveOnce is const and leaves the flag alone.
 */
#include "support/test_stream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

CTestStream CTestStream::ConnectTcp(std::uint16_t port) {
    CFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket ||
        ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "connect to 127.0.0.1:" + std::to_string(port));
    }
    return CTestStream(std::move(socket));
}

CTestStream CTestStream::OpenSerial(const std::string& path) {
    CFileDescriptor port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!port) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    // Raw mode turns off echo, line buffering and character translation; without it a 0x0D could
    // arrive as 0x0A, and a read would wait for a line end.
    termios settings{};
    ::tcgetattr(port.Get(), &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(port.Get(), TCSANOW, &settings);
    return CTestStream(std::move(port));
}

void CTestStream::Send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // send() keeps a closed connection from raising SIGPIPE; on a terminal it is write().
        ssize_t sent =
            RetryOnInterrupt([&] { return ::send(Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
        if (sent < 0 && errno == ENOTSOCK) {
            sent = RetryOnInterrupt([&] { return ::write(Get(), bytes.data(), bytes.size()); });
        }
        if (sent <= 0) {
            throw std::system_error(errno, std::generic_category(), "send to the peer");
        }
        // One call may take only a part: when 4 of 10 bytes went out, the next round sends the
        // other 6.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

std::string CTestStream::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::string received;
    // The time-out starts anew for each piece: with 3000 ms, three bytes that come 2 s apart are
    // all received, after about 6 s.
    while (received.size() < count) {
        pollfd polled{Get(), POLLIN, 0};
        if (RetryOnInterrupt([&] { return ::poll(&polled, 1, static_cast<int>(timeout.count())); }) <= 0) {
            break;
        }
        char buffer[4096];
        // Reads no more than is still missing, so bytes after the wanted count stay queued for the
        // next receive.
        const auto got = RetryOnInterrupt(
            [&] { return ::read(Get(), buffer, std::min(sizeof buffer, count - received.size())); });
        // 0 is end of file; an error counts as closed too, since a pseudo-terminal whose other
        // side has gone may give EIO. Bytes received before are still returned.
        if (got <= 0) {
            closed_ = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

std::string CTestStream::ReceiveOnce(std::chrono::milliseconds timeout) const {
    pollfd polled{Get(), POLLIN, 0};
    if (RetryOnInterrupt([&] { return ::poll(&polled, 1, static_cast<int>(timeout.count())); }) <= 0) {
        return {};
    }
    char buffer[64];
    const auto got = RetryOnInterrupt([&] { return ::read(Get(), buffer, sizeof buffer); });
    // A time-out, an end of file and an error all give the same empty string here.
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

std::string CTestStream::Exchange(std::string_view bytes, std::size_t replyLength,
                                  std::chrono::milliseconds timeout) {
    Send(bytes);
    return Receive(replyLength, timeout);
}

bool CTestStream::PeerClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A flag set by an earlier Receive answers at once. Otherwise an empty result means either
    // silence or the end of the stream, and closed_ tells which.
    while (!closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || Receive(4096, left).empty()) {
            break;
        }
    }
    return closed_;
}
