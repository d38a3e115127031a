#pragma once

// A device of the test's own on 127.0.0.1: it answers the load sequence of an image file and then does
// what a broken peer does (resets the connection, stops reading). One connection, served on a thread.

#include "common/file_descriptor.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

class CLoopbackPeer {
public:
    using CScenario = std::function<void(CLoopbackPeer&)>;

    // receiveBuffer: the listening socket's SO_RCVBUF (0 keeps the system's), so a peer that stops reading
    // fills up soon.
    explicit CLoopbackPeer(CScenario scenario, int receiveBuffer = 0)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (!listener_) {
            throw std::runtime_error("socket failed");
        }
        if (receiveBuffer > 0) {
            ::setsockopt(listener_.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.Get(), 1) != 0 ||
            ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this, scenario = std::move(scenario)] {
            if (Accept()) {
                try {
                    scenario(*this);
                } catch (const std::exception&) {
                    // The updater went away first; what the test checks is the updater's side.
                }
            }
        });
    }
    ~CLoopbackPeer() { listener_.Reset(); }
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    std::string Port() const { return std::to_string(port_); }
    // Waits until the scenario has ended (the connection is closed by then or the updater is gone).
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Reads exactly count bytes; throws when they do not come within the limit.
    std::string Receive(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd wait{connection_.Get(), POLLIN, 0};
            if (::poll(&wait, 1, kLimitMs) <= 0) {
                throw std::runtime_error("the updater sent nothing");
            }
            char buffer[64];
            const auto got =
                ::recv(connection_.Get(), buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (got <= 0) {
                throw std::runtime_error("the updater closed the connection");
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    void Send(std::string_view bytes) {
        if (::send(connection_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("send failed");
        }
    }

    // Answers "gsetM", "\rgufe=99\r", "GLDN" and "EM" of a load from an image file.
    void AnswerLoadStart() {
        Receive(5);
        Send("gl=1\r");
        Receive(9);
        Send("G");
        Receive(4);
        Send("K");
        Receive(2);
        Send("N");
    }
    // Reads one load packet ('S', length, then length bytes) and accepts it.
    void AcceptPacket() {
        const auto head = Receive(2);
        Receive(static_cast<unsigned char>(head[1]));
        Send("N");
    }
    // Closes with an RST instead of a FIN, as a peer that crashes or resets does.
    void Reset() {
        const linger abort{1, 0};
        ::setsockopt(connection_.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        connection_.Reset();
    }
    // Sends acknowledgements ahead without ever reading again, until the updater has gone.
    void AcknowledgeWithoutReading() {
        const timeval limit{kLimitMs / 1000, 0};
        ::setsockopt(connection_.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const std::string acknowledgements(4096, 'N');
        while (::send(connection_.Get(), acknowledgements.data(), acknowledgements.size(), MSG_NOSIGNAL) >
               0) {
        }
    }

private:
    static constexpr int kLimitMs = 30000;

    bool Accept() {
        pollfd wait{listener_.Get(), POLLIN, 0};
        if (::poll(&wait, 1, kLimitMs) <= 0) {
            return false;
        }
        connection_ = CFileDescriptor(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        return connection_.IsOpen();
    }

    CFileDescriptor listener_;
    CFileDescriptor connection_;
    std::uint16_t port_ = 0;
    std::jthread thread_;
};
