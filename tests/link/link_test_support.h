#pragma once

#include "common/exception.h"
#include "common/file_descriptor.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

// The text of the CException that the action throws, or "(nothing thrown)".
inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CException& failure) {
        return failure.what();
    }
    return "(nothing thrown)";
}

// Received bytes as text, for comparisons that print readably.
inline std::string Text(const std::uint8_t* bytes, std::int32_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

// A pseudo-terminal whose slave stands in for a serial port; the test plays the device on the master.
class CPseudoTerminal {
public:
    CPseudoTerminal() {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "openpty");
        }
        master_.Reset(master);
        slave_.Reset(slave);
        path_ = ::ttyname(slave);
    }

    // The slave's path, which the code under test opens.
    const std::string& Path() const { return path_; }
    // The test's own descriptor on the slave, for looking at its line settings.
    int Slave() const { return slave_.Get(); }

    // The device sends bytes to the port.
    void Send(std::string_view bytes) const {
        ASSERT_EQ(::write(master_.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the port sent, collected until count bytes came or timeoutMs passed without a byte.
    std::string Received(std::size_t count, int timeoutMs = 1000) const {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd request{master_.Get(), POLLIN, 0};
            if (::poll(&request, 1, timeoutMs) <= 0) {
                break;
            }
            char chunk[4096];
            const ssize_t got = ::read(master_.Get(), chunk, std::min(sizeof chunk, count - bytes.size()));
            if (got <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    // The device goes away.
    void HangUp() { master_.Reset(); }

private:
    CFileDescriptor master_;
    CFileDescriptor slave_;
    std::string path_;
};

// A TCP listener on 127.0.0.1 at a port the system chooses, playing the Ethernet interface.
class CLoopbackListener {
public:
    // receiveBuffer > 0 makes accepted connections take only that much before the sender stalls.
    explicit CLoopbackListener(int receiveBuffer = 0) {
        listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!listener_) {
            throw std::system_error(errno, std::generic_category(), "socket");
        }
        if (receiveBuffer > 0) {
            ::setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_.Get(), generic, size) != 0 || ::listen(listener_.Get(), 4) != 0 ||
            ::getsockname(listener_.Get(), generic, &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "bind/listen");
        }
        port_ = ntohs(address.sin_port);
    }

    std::string PortText() const { return std::to_string(port_); }

    // The next connection, which the link has made already.
    CFileDescriptor Accept() const {
        CFileDescriptor connection(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            throw std::system_error(errno, std::generic_category(), "accept");
        }
        return connection;
    }

private:
    CFileDescriptor listener_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that is bound but not listening, so a connection to it is refused at once.
class CRefusingPort {
public:
    CRefusingPort() {
        socket_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (!socket_ || ::bind(socket_.Get(), generic, size) != 0 ||
            ::getsockname(socket_.Get(), generic, &size) != 0) {
            throw std::system_error(errno, std::generic_category(), "bind");
        }
        port_ = ntohs(address.sin_port);
    }
    std::string PortText() const { return std::to_string(port_); }

private:
    CFileDescriptor socket_;
    std::uint16_t port_ = 0;
};

using SteadyClock = std::chrono::steady_clock;

inline std::chrono::milliseconds ElapsedSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}
