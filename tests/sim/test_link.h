#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

// The updater's side of a link, as small as a test needs: a TCP connection to the simulator or the slave
// side of its pseudo-terminal.
class CTestLink {
public:
    static CTestLink Tcp(std::uint16_t port) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket);
            throw std::runtime_error("connect to the simulator failed");
        }
        return CTestLink(socket);
    }

    static CTestLink Serial(const std::string& path) {
        const int port = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (port < 0) {
            throw std::runtime_error("cannot open " + path);
        }
        termios settings{};
        ::tcgetattr(port, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(port, TCSANOW, &settings);
        return CTestLink(port);
    }

    CTestLink(CTestLink&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    ~CTestLink() { Close(); }

    void Close() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

    void Send(const std::string& bytes) {
        if (::write(descriptor_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("write to the simulator failed");
        }
    }

    // Reads until count bytes came, the time-out passed, or the peer closed.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd polled{descriptor_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[64];
            const auto got = ::read(descriptor_, buffer, std::min(sizeof buffer, count - received.size()));
            if (got <= 0) {
                closed_ = true;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(got));
        }
        return received;
    }

    // What one read gives once something arrived within the time-out, as the updater's TCP receive sees it.
    std::string ReceiveOnce(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        pollfd polled{descriptor_, POLLIN, 0};
        if (::poll(&polled, 1, static_cast<int>(timeout.count())) <= 0) {
            return {};
        }
        char buffer[64];
        const auto got = ::read(descriptor_, buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    // Sends bytes and reads the reply of the given length.
    std::string Exchange(const std::string& bytes, std::size_t replyLength,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        Send(bytes);
        return Receive(replyLength, timeout);
    }

    // True when the peer ended the link (a read gives end of file or an error) within the time-out.
    bool PeerClosed(std::chrono::milliseconds timeout) {
        Receive(1000000, timeout);
        return closed_;
    }

private:
    explicit CTestLink(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
    bool closed_ = false;
};
