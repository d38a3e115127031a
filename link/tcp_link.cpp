#include "link/tcp_link.h"

#include "common/exception.h"
#include "link/tcp_client.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Holds until the first Read sets its own time-out. SendAll tries a first block that moves nothing
// twice, so such a Write can block for about 120 s before it throws.
constexpr std::int32_t FirstWriteTimeoutMs = 60000;
const std::string OpenSocketFailed = "Opening Socket failed. Probably no device or port.";

// Why a connection was not made, and what the user can do about it.
std::string ConnectFailure(const std::string& where, const std::string& port, std::error_code code) {
    // Comparing with std::errc tests for a portable condition rather than a raw system number, so
    // one set of branches serves each platform's codes.
    if (code == std::errc::connection_refused) {
        return "The connection to " + where +
               " was refused: that address answers, but nothing listens on "
               "port " +
               port + ". Is it the interface's TCP port (10001 unless it was changed)?";
    }
    if (code == std::errc::host_unreachable || code == std::errc::network_unreachable) {
        return where + " cannot be reached from this computer (" + code.message() +
               "). Is the address right, and on a network this computer is on? `didfw discover` lists the "
               "interfaces it finds.";
    }
    if (code == std::errc::timed_out) {
        return where + " did not answer within " + std::to_string(kTcpConnectTimeout.count()) +
               " s: no device at that address, or a firewall drops the connection.";
    }
    return "Connecting to " + where + " failed: " + code.message() + ".";
}

// The port text as a TCP port. Text that is not a whole decimal number is a conversion error, not a
// CException; a whole number that is no TCP port gives nullopt, so that it fails like an unreachable
// port instead of being cut down to 16 bits and reaching some other one.
std::optional<std::uint16_t> PortNumber(const std::string& text) {
    std::size_t position = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        position = 1;
    }
    // Catches empty text and a lone sign, which the loop below would otherwise pass as 0.
    if (position == text.size()) {
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    }
    unsigned long value = 0;
    for (; position < text.size(); ++position) {
        const char digit = text[position];
        if (digit < '0' || digit > '9') {
            throw std::invalid_argument("'" + text + "' is not a valid integer value");
        }
        // Stops growing once past 65535, so a long number cannot wrap round to a valid port:
        // "655360" stays at 65536 after its fifth digit would exceed the range or at most 655359.
        // The loop still runs on, so a later letter is reported as a conversion error.
        if (value <= 65535) {
            value = value * 10 + static_cast<unsigned long>(digit - '0');
        }
    }
    // "+10001" gives 10001, while "0", "-5" and "70000" give nullopt.
    if (negative || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

class CTcpLink final : public ILink {
public:
    CTcpLink(const std::string& address, const std::string& port) : where_(address + ":" + port) {}

    CTcpClient& Client() { return client_; }

    std::int32_t Read(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) override {
        // The time-out stays set afterwards and bounds the following writes as well.
        client_.SetTimeout(timeoutMs);
        // 0 means either that nothing came in time or that the peer closed; the caller cannot tell
        // which from this result.
        return client_.Receive(buffer, count);
    }

    // A failed send leaves as std::system_error, not turned into a CException here.
    void Write(const std::uint8_t* bytes, std::int32_t count) override { client_.SendAll(bytes, count); }

    void WaitUntilDelivered(std::chrono::milliseconds limit) override {
        switch (client_.WaitUntilAcknowledged(limit)) {
        case EDelivery::Delivered:
            return;
        case EDelivery::LinkLost:
            throw CException(NotDeliveredMessage("the device closed the connection before taking it."));
        case EDelivery::TimedOut:
            throw CException(
                NotDeliveredMessage("the device did not confirm it within " + TimeoutText(limit) + "."));
        }
    }

    void Close() noexcept override { client_.Close(); }

    std::string Describe() const override { return "TCP " + where_; }

    std::string_view AlreadyOpenMessage() const override { return "Socket was already open."; }

private:
    std::string where_;
    CTcpClient client_;
};

} // namespace

std::unique_ptr<ILink> OpenTcpLink(const std::string& address, const std::string& port) {
    // Converted before anything is created, so that a conversion error leaves nothing behind.
    const std::optional<std::uint16_t> portNumber = PortNumber(port);
    auto link = std::make_unique<CTcpLink>(address, port);
    const std::string where = address + ":" + port;
    try {
        if (!portNumber) {
            throw CException(OpenSocketFailed + "\n" + port + " is not a TCP port (1 to 65535).");
        }
        link->Client().Connect(address, *portNumber, kTcpConnectTimeout);
    } catch (const CException&) {
        // Must come before the other handlers, so that the port message thrown above keeps its
        // detail instead of being replaced by a more general text.
        throw;
    } catch (const std::invalid_argument&) {
        // Can only concern the address, since the port was converted before this try block.
        throw CException(OpenSocketFailed + "\n'" + address +
                         "' is not an IPv4 address such as 192.168.1.50.");
    } catch (const std::system_error& error) {
        throw CException(OpenSocketFailed + "\n" + ConnectFailure(where, port, error.code()));
    } catch (...) {
        throw CException(OpenSocketFailed);
    }
    try {
        link->Client().StartStream(FirstWriteTimeoutMs);
    } catch (...) {
        // Whatever the cause, the caller gets this one text. The unique_ptr destroys the link on
        // the way out, which closes the connection just made.
        throw CException("creating socket stream failed. Probably no device or port.");
    }
    return link;
}

std::unique_ptr<ILink> OpenTcpLinkAt(const std::string& addressAndPort) {
    const std::size_t colon = addressAndPort.rfind(':');
    if (colon == std::string::npos) {
        // Without a colon no default port is filled in: the empty text makes PortNumber throw
        // std::invalid_argument.
        return OpenTcpLink(addressAndPort, std::string());
    }
    return OpenTcpLink(addressAndPort.substr(0, colon), addressAndPort.substr(colon + 1));
}
