/*
 * Runs an IPv4 UDP socket on POSIX calls, with one thread that receives while callers send from
 * their own threads. The constructor prepares the socket and a pipe, then starts the listener,
 * which sleeps in poll on both. A datagram goes from the socket through the listener's buffer to
 * the read handler, on the listener thread. Stop writes a byte to the pipe, which ends the poll,
 * and joins the thread.
 */
#include "common/file_descriptor.h"
#include "discovery/udp_server.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Large enough for any UDP payload over IPv4, so no datagram is cut short.
constexpr std::size_t kLargestDatagram = 65536;

// Call it straight after the failed call, since any system call in between may overwrite errno.
[[noreturn]] void ThrowSystemError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr* AsSocketAddress(sockaddr_in* address) {
    return reinterpret_cast<sockaddr*>(address);
}

} // namespace

class CUDPServer::CImpl {
public:
    explicit CImpl(ReadHandler onRead) : onRead_(std::move(onRead)) {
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
        // Port 0 let bind choose, so the address is read back to learn the port. It arrives in
        // network byte order: bytes C3 50 become 50000.
        socklen_t length = sizeof local;
        if (::getsockname(socket_.Get(), AsSocketAddress(&local), &length) != 0) {
            ThrowSystemError("getsockname");
        }
        localPort_ = ntohs(local.sin_port);
        // A pipe whose read end becomes readable when the listener must end.
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
            ThrowSystemError("pipe2");
        }
        wakeUpRead_.Reset(ends[0]);
        wakeUpWrite_.Reset(ends[1]);
        // Started last, because Listen uses both the socket and the pipe, and because a throw from
        // an earlier step then leaves no running thread behind.
        listener_ = std::thread([this] { Listen(); });
    }

    ~CImpl() { Stop(); }
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    // After the join the thread is no longer joinable, so a second call returns at once. The read
    // handler must not call this: the thread would join itself, and the resulting exception ends
    // the program in a noexcept function.
    void Stop() noexcept {
        if (!listener_.joinable()) {
            return;
        }
        const char wake = 1;
        // One byte into an empty pipe cannot block or fail short; the listener reads nothing, it only
        // sees that the pipe became readable.
        [[maybe_unused]] const auto written =
            RetryOnInterrupt([&] { return ::write(wakeUpWrite_.Get(), &wake, sizeof wake); });
        listener_.join();
    }

    std::uint16_t LocalPort() const { return localPort_; }

    void SendBuffer(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        if (::inet_pton(AF_INET, std::string(host).c_str(), &target.sin_addr) != 1) {
            throw std::invalid_argument("not a dotted IPv4 address: " + std::string(host));
        }
        const auto sent = RetryOnInterrupt([&] {
            return ::sendto(socket_.Get(), bytes.data(), bytes.size(), 0, AsSocketAddress(&target),
                            sizeof target);
        });
        // A datagram is sent whole or not at all, so only a negative result is an error; 0 is the
        // normal result for an empty payload.
        if (sent < 0) {
            ThrowSystemError("sendto");
        }
    }

private:
    void Listen() noexcept {
        std::vector<std::uint8_t> buffer(kLargestDatagram);
        std::array<pollfd, 2> watched{{{socket_.Get(), POLLIN, 0}, {wakeUpRead_.Get(), POLLIN, 0}}};
        for (;;) {
            if (RetryOnInterrupt([&] { return ::poll(watched.data(), watched.size(), -1); }) < 0) {
                return;
            }
            // Looked at before the socket, so that steady traffic cannot delay the end; datagrams
            // still queued are not delivered.
            if (watched[1].revents != 0) {
                return;
            }
            // An invalid descriptor makes every poll return at once, so going on would spin.
            if ((watched[0].revents & POLLNVAL) != 0) {
                return;
            }
            if (watched[0].revents == 0) {
                continue;
            }
            sockaddr_in sender{};
            socklen_t senderLength = sizeof sender;
            // Readiness is only a hint, as the kernel may still discard the datagram. Without
            // MSG_DONTWAIT the thread could then block here, where the pipe cannot wake it.
            const auto received = RetryOnInterrupt([&] {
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
                // The span points into the buffer that the next receive overwrites, so the handler
                // must copy what it keeps. An empty datagram arrives as a span of size 0.
                onRead_(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(received)),
                        text.data(), ntohs(sender.sin_port));
            } catch (...) {
                // There is no one on this thread to tell; the datagram is dropped as a malformed one would
                // be.
            }
        }
    }

    ReadHandler onRead_;
    CFileDescriptor socket_;
    CFileDescriptor wakeUpRead_;
    CFileDescriptor wakeUpWrite_;
    std::uint16_t localPort_ = 0;
    std::thread listener_;
};

// The listener already runs when this returns, so the handler may be called before the caller has
// the finished object.
CUDPServer::CUDPServer(ReadHandler onRead) : impl_(std::make_unique<CImpl>(std::move(onRead))) {}

// Defined here because unique_ptr needs the complete CImpl to delete it.
CUDPServer::~CUDPServer() = default;

void CUDPServer::Stop() noexcept {
    impl_->Stop();
}

std::uint16_t CUDPServer::LocalPort() const {
    return impl_->LocalPort();
}

void CUDPServer::SendBuffer(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) {
    impl_->SendBuffer(host, port, bytes);
}
