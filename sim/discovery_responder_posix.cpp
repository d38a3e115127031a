/*
 * Answers discovery probes over UDP on a background thread. The constructor binds the socket,
 * records its real endpoint, creates an eventfd and only then starts the thread, which polls both
 * descriptors. A probe is answered and logged, and other datagrams are only logged. With a flood
 * interval set, the first probe also turns the poll timeout into a timer for repeated answers. The
 * destructor signals the eventfd and joins.
 */
#include "common/exception.h"
#include "sim/discovery_responder.h"
#include "sim/exchange_log.h"
#include "sim/ipv4_endpoint_posix.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

CDiscoveryResponder::CDiscoveryResponder(const std::string& address, std::uint16_t port,
                                         const MacAddress& mac, CExchangeLog& log,
                                         std::chrono::milliseconds flood)
    : mac_(mac), log_(log), flood_(flood) {
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1) {
        throw CException("\"" + address + "\" is not an IPv4 address such as 0.0.0.0");
    }
    socket_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket_) {
        throw std::system_error(errno, std::generic_category(), "socket");
    }
    if (::bind(socket_.Get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot bind the discovery responder to " + address + ":" +
                                    std::to_string(port));
    }
    // Port 0 is replaced by the system's choice during bind, so the endpoint is read back rather
    // than built from the arguments.
    socklen_t length = sizeof bound;
    ::getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
    local_ = FormatIpv4Endpoint(bound);

    stop_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    // Started last because Serve uses the members set above. If an earlier step throws, there is
    // no thread to stop.
    thread_ = std::thread([this] { Serve(); });
}

CDiscoveryResponder::~CDiscoveryResponder() {
    // An eventfd takes an 8-byte count. Serve does not read it back, so it stays readable and the
    // stop cannot be missed, even when it comes while a datagram is being handled.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto wrote = ::write(stop_.Get(), &one, sizeof one);
    thread_.join();
}

namespace {

// The MAC address as one 48-bit number, counted up by one.
MacAddress NextMac(MacAddress mac) {
    // Runs from the last byte and carries on only while a byte wraps to 0: an address ending 00 FF
    // becomes 01 00. All FF wraps to all zeros.
    for (auto byte = mac.rbegin(); byte != mac.rend(); ++byte) {
        if (++*byte != 0) {
            break;
        }
    }
    return mac;
}

} // namespace

void CDiscoveryResponder::Serve() {
    const auto reply = BuildDiscoveryReply(mac_);
    std::array<pollfd, 2> polled{{{socket_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}}};
    std::optional<sockaddr_in> floodTarget;
    MacAddress floodMac = mac_;
    auto nextFlood = std::chrono::steady_clock::now();
    for (;;) {
        // Without a flood target poll waits without limit, so a timeout below implies that
        // floodTarget is set.
        int waitMs = -1;
        if (floodTarget) {
            // Rounded up so that poll does not wake early: 0.4 ms left waits 1 ms. An overdue time
            // is negative and becomes 0 below.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(nextFlood - std::chrono::steady_clock::now());
            waitMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        const int ready = RetryOnInterrupt([&] { return ::poll(polled.data(), polled.size(), waitMs); });
        // Stopping is looked at before the socket, so waiting datagrams cannot delay the
        // destructor's join.
        if (ready < 0 || polled[1].revents != 0) {
            return;
        }
        if (ready == 0) {
            floodMac = NextMac(floodMac);
            const auto flooded = BuildDiscoveryReply(floodMac);
            ::sendto(socket_.Get(), flooded.data(), flooded.size(), 0,
                     reinterpret_cast<const sockaddr*>(&*floodTarget), sizeof *floodTarget);
            // Advances from the planned time, not from now, so that small delays do not add up.
            nextFlood += flood_;
            continue;
        }
        std::array<std::uint8_t, 1500> datagram{};
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        // A datagram that poll announced can still be dropped by the system; without MSG_DONTWAIT
        // the thread could then block here, deaf to the stop signal.
        const ssize_t got = ::recvfrom(socket_.Get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) {
            continue;
        }
        const std::span received(datagram.data(), static_cast<std::size_t>(got));
        if (!IsDiscoveryProbe(received)) {
            log_.Event("udp", "ignored " + std::to_string(got) + " bytes from " + FormatIpv4Endpoint(sender));
            continue;
        }
        // Answers go only back to whoever asked, from the port the probe came to.
        ::sendto(socket_.Get(), reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
                 sizeof sender);
        log_.Event("udp",
                   "probe from " + FormatIpv4Endpoint(sender) + ", answered " + CExchangeLog::Hex(reply));
        // Only the first probe starts the timer. Later ones redirect the flood to their sender,
        // while the schedule and the MAC sequence run on.
        if (flood_.count() > 0 && !floodTarget) {
            floodTarget = sender;
            nextFlood = std::chrono::steady_clock::now() + flood_;
            log_.Event("udp", "flooding " + FormatIpv4Endpoint(sender) + " every " +
                                  std::to_string(flood_.count()) + " ms");
        } else if (floodTarget) {
            floodTarget = sender;
        }
    }
}
