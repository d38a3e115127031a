#include "common/winsock_win32.h"
#include "discovery/udp_server.h"

#include <array>
#include <stdexcept>
#include <thread>
#include <vector>
#include <ws2tcpip.h>

namespace {

// Large enough for any UDP payload over IPv4, so no datagram is cut short.
constexpr std::size_t kLargestDatagram = 65536;

sockaddr* AsSocketAddress(sockaddr_in* address) {
    return reinterpret_cast<sockaddr*>(address);
}

// Errors that concern one datagram only: an ICMP error that an earlier send brought back, or a datagram
// too long for the buffer. The socket itself goes on working after them.
bool OnlyThisDatagramFailed(int error) {
    return error == WSAECONNRESET || error == WSAENETRESET || error == WSAEMSGSIZE;
}

} // namespace

// The listener waits on two events at once: the completion of its overlapped receive and the stop
// event. Stop() sets the latter, so the thread never sits in a blocking receive that only closing the
// socket under it could end; the socket itself stays blocking for the sends of the caller's thread.
class CUDPServer::CImpl {
public:
    explicit CImpl(ReadHandler onRead) : onRead_(std::move(onRead)) {
        socket_.Reset(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
        if (!socket_) {
            ThrowWinsockError("WSASocketW");
        }
        const BOOL enable = TRUE;
        if (::setsockopt(socket_.Get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&enable),
                         sizeof enable) != 0) {
            ThrowWinsockError("setsockopt(SO_BROADCAST)");
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = 0;
        if (::bind(socket_.Get(), AsSocketAddress(&local), sizeof local) != 0) {
            ThrowWinsockError("bind");
        }
        int length = sizeof local;
        if (::getsockname(socket_.Get(), AsSocketAddress(&local), &length) != 0) {
            ThrowWinsockError("getsockname");
        }
        localPort_ = ntohs(local.sin_port);
        listener_ = std::thread([this] { Listen(); });
    }

    ~CImpl() { Stop(); }
    CImpl(const CImpl&) = delete;
    CImpl& operator=(const CImpl&) = delete;

    void Stop() noexcept {
        if (!listener_.joinable()) {
            return;
        }
        ::WSASetEvent(stop_.Get());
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
        if (::sendto(socket_.Get(), reinterpret_cast<const char*>(bytes.data()),
                     static_cast<int>(bytes.size()), 0, AsSocketAddress(&target),
                     sizeof target) == SOCKET_ERROR) {
            ThrowWinsockError("sendto");
        }
    }

private:
    // One overlapped receive after the other until the stop event is set or the socket fails for good.
    void Listen() noexcept {
        std::vector<std::uint8_t> buffer(kLargestDatagram);
        const std::array<WSAEVENT, 2> events{stop_.Get(), received_.Get()};
        for (;;) {
            ::WSAResetEvent(received_.Get());
            WSAOVERLAPPED overlapped{};
            overlapped.hEvent = received_.Get();
            WSABUF piece{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
            sockaddr_in sender{};
            INT senderLength = sizeof sender;
            DWORD flags = 0;
            DWORD size = 0;
            if (::WSARecvFrom(socket_.Get(), &piece, 1, &size, &flags, AsSocketAddress(&sender),
                              &senderLength, &overlapped, nullptr) == SOCKET_ERROR) {
                const int error = ::WSAGetLastError();
                if (OnlyThisDatagramFailed(error)) {
                    continue;
                }
                if (error != WSA_IO_PENDING) {
                    return;
                }
            }
            // A receive that completed at once has signalled its event too, so one wait serves both cases.
            const DWORD woken = ::WSAWaitForMultipleEvents(static_cast<DWORD>(events.size()), events.data(),
                                                           FALSE, WSA_INFINITE, FALSE);
            if (woken != WSA_WAIT_EVENT_0 + 1) {
                // Stopped (or the wait itself failed): the receive must be over before its buffer and
                // sender address go out of scope.
                ::CancelIoEx(reinterpret_cast<HANDLE>(socket_.Get()), &overlapped);
                ::WSAGetOverlappedResult(socket_.Get(), &overlapped, &size, TRUE, &flags);
                return;
            }
            if (!::WSAGetOverlappedResult(socket_.Get(), &overlapped, &size, FALSE, &flags)) {
                if (OnlyThisDatagramFailed(::WSAGetLastError())) {
                    continue;
                }
                return;
            }
            if (sender.sin_family != AF_INET) {
                continue;
            }
            Deliver(std::span<const std::uint8_t>(buffer.data(), size), sender);
        }
    }

    void Deliver(std::span<const std::uint8_t> data, const sockaddr_in& sender) noexcept {
        std::array<char, INET_ADDRSTRLEN> text{};
        ::inet_ntop(AF_INET, &sender.sin_addr, text.data(), text.size());
        try {
            onRead_(data, text.data(), ntohs(sender.sin_port));
        } catch (...) {
            // There is no one on this thread to tell; the datagram is dropped as a malformed one would be.
        }
    }

    ReadHandler onRead_;
    // Started first and cleaned up last: everything below needs Winsock.
    CWinsockSession winsock_;
    CWinSocket socket_;
    CWSAEvent received_;
    CWSAEvent stop_;
    std::uint16_t localPort_ = 0;
    std::thread listener_;
};

CUDPServer::CUDPServer(ReadHandler onRead) : impl_(std::make_unique<CImpl>(std::move(onRead))) {}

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
