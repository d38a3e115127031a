#include "discovery/udp_server.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// Large enough for any UDP payload over IPv4, so no datagram is cut short.
constexpr std::size_t kLargestDatagram = 65536;

[[noreturn]] void ThrowSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr* AsSocketAddress(sockaddr_in* address) {
    return reinterpret_cast<sockaddr*>(address);
}

} // namespace

CUDPServer::CUDPServer(ReadHandler onRead) : onRead_(std::move(onRead)) {
    socket_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket_) {
        ThrowSystemError("socket");
    }
    const int enable = 1;
    if (::setsockopt(socket_.Get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable) != 0) {
        ThrowSystemError("setsockopt(SO_BROADCAST)");
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(socket_.Get(), AsSocketAddress(&local), sizeof local) != 0) {
        ThrowSystemError("bind");
    }
    socklen_t length = sizeof local;
    if (::getsockname(socket_.Get(), AsSocketAddress(&local), &length) != 0) {
        ThrowSystemError("getsockname");
    }
    localPort_ = ntohs(local.sin_port);
    wakeUp_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeUp_) {
        ThrowSystemError("eventfd");
    }
    listener_ = std::thread([this] { Listen(); });
}

CUDPServer::~CUDPServer() {
    Stop();
}

void CUDPServer::Stop() noexcept {
    if (!listener_.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot fail short of a counter overflow, which this single write cannot reach.
    [[maybe_unused]] const auto written =
        RetryOnInterrupt([&] { return ::write(wakeUp_.Get(), &one, sizeof one); });
    listener_.join();
}

void CUDPServer::SendBuffer(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (::inet_pton(AF_INET, std::string(host).c_str(), &target.sin_addr) != 1) {
        throw std::invalid_argument("not a dotted IPv4 address: " + std::string(host));
    }
    const ssize_t sent = RetryOnInterrupt([&] {
        return ::sendto(socket_.Get(), bytes.data(), bytes.size(), 0, AsSocketAddress(&target),
                        sizeof target);
    });
    if (sent < 0) {
        ThrowSystemError("sendto");
    }
}

void CUDPServer::Listen() noexcept {
    std::vector<std::uint8_t> buffer(kLargestDatagram);
    std::array<pollfd, 2> watched{{{socket_.Get(), POLLIN, 0}, {wakeUp_.Get(), POLLIN, 0}}};
    for (;;) {
        if (RetryOnInterrupt([&] { return ::poll(watched.data(), watched.size(), -1); }) < 0) {
            return;
        }
        if (watched[1].revents != 0) {
            return;
        }
        if ((watched[0].revents & POLLNVAL) != 0) {
            return;
        }
        if (watched[0].revents == 0) {
            continue;
        }
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = RetryOnInterrupt([&] {
            return ::recvfrom(socket_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                              AsSocketAddress(&sender), &senderLength);
        });
        // A failed receive (an ICMP error reported on the socket, for one) loses nothing that was
        // queued: the next datagram is still there for the next round.
        if (received < 0 || sender.sin_family != AF_INET) {
            continue;
        }
        std::array<char, INET_ADDRSTRLEN> text{};
        ::inet_ntop(AF_INET, &sender.sin_addr, text.data(), text.size());
        try {
            onRead_(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)),
                    text.data(), ntohs(sender.sin_port));
        } catch (...) {
            // There is no one on this thread to tell; the datagram is dropped as a malformed one would be.
        }
    }
}
