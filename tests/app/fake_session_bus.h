/*
 * Lets a test watch how a program copes with a session bus. The constructor binds, listens and
 * then starts a thread; from there Serve() accepts clients while the test reads Address() and
 * Connections(). Those two threads share only the stop flag and the connection count while both
 * run, so both are atomic. The destructor raises the flag and joins the thread.
 */
#pragma once

#include "common/file_descriptor.h"

#include <atomic>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// A Unix socket that stands where a session bus would: it accepts connections and, when told to, answers
// the client's first line as a bus does ("OK <guid>"); otherwise it never says a word, as a stalled bus.
class CFakeSessionBus {
public:
    // path: a socket file, or an abstract name when abstract is set.
    CFakeSessionBus(const std::string& path, bool answers, bool abstract = false)
        : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), answers_(answers) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        // On Linux sun_path has 108 bytes, so a file path may have 107 characters and an abstract
        // name 106.
        if (path.size() + offset >= sizeof address.sun_path) {
            throw std::runtime_error("socket path too long: " + path);
        }
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        // An abstract name starts with a zero byte and its length counts exactly, so "bus" takes 1
        // + 3 bytes; a file path adds its closing zero instead.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() +
                                                   (abstract ? 0 : 1));
        if (!socket_ || ::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(socket_.Get(), 16) != 0) {
            throw std::runtime_error("cannot listen at " + path);
        }
        address_ = (abstract ? "unix:abstract=" : "unix:path=") + path;
        // Started last: everything Serve() reads is set by now, and a constructor that throws
        // leaves no thread to join.
        thread_ = std::thread([this] { Serve(); });
    }
    ~CFakeSessionBus() {
        stop_ = true;
        thread_.join();
    }
    CFakeSessionBus(const CFakeSessionBus&) = delete;
    CFakeSessionBus& operator=(const CFakeSessionBus&) = delete;

    const std::string& Address() const { return address_; }
    int Connections() const { return connections_; }

private:
    void Serve() {
        std::vector<CFileDescriptor> clients;
        while (!stop_) {
            // The 20 ms limit lets the loop look at stop_ even when no client comes.
            pollfd watched{socket_.Get(), POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0) {
                continue;
            }
            CFileDescriptor client(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) {
                continue;
            }
            ++connections_;
            if (answers_) {
                std::string line;
                char byte = 0;
                while (line.find("\r\n") == std::string::npos && ::read(client.Get(), &byte, 1) == 1) {
                    line += byte;
                }
                const std::string answer = "OK 0123456789abcdef0123456789abcdef\r\n";
                static_cast<void>(::write(client.Get(), answer.data(), answer.size()));
            }
            // Kept until Serve() returns, so that a client meets silence and not a hang-up.
            clients.push_back(std::move(client));
        }
    }

    CFileDescriptor socket_;
    bool answers_;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};
