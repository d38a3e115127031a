#include "link/did_comms.h"

#include "common/exception.h"
#include "link/serial_port.h"
#include "link/tcp_client.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::int32_t SerialBaudRate = 38400;
constexpr std::int32_t FirstWriteTimeoutMs = 60000;
constexpr std::string_view OpenSerialFailed = "Opening COM Port failed. Does COM port exist?";

// What a failed wait for delivery says. The loader's end command is the last thing written in a run, so
// this is what may be missing on the device.
constexpr std::string_view NotDelivered = "The end of the update may not have reached the device: ";
constexpr std::string_view RunAgain =
    " The new firmware may not be active; run the same update again to complete it.";

std::string Seconds(std::chrono::milliseconds time) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count()) + " seconds";
}

std::string DeliveryMessage(std::string_view what) {
    std::string message(NotDelivered);
    message += what;
    message += RunAgain;
    return message;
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
    if (position == text.size()) {
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    }
    unsigned long value = 0;
    for (; position < text.size(); ++position) {
        const char digit = text[position];
        if (digit < '0' || digit > '9') {
            throw std::invalid_argument("'" + text + "' is not a valid integer value");
        }
        if (value <= 65535) {
            value = value * 10 + static_cast<unsigned long>(digit - '0');
        }
    }
    if (negative || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

CDIDComms::CDIDComms() = default;

CDIDComms::~CDIDComms() {
    if (linkKind_ != NotOpen) {
        try {
            Close();
        } catch (...) {
            // A destructor must not throw; Close only throws when nothing is open.
        }
    }
}

void CDIDComms::OpenSerial(const std::string& portName) {
    if (serialPort_) {
        throw CException("Com port was already open.");
    }
    // Never done by a caller; refused so that the open socket is neither lost nor left half-tracked.
    if (socket_) {
        throw CException("Socket was already open.");
    }
    serialPort_ = std::make_unique<CSerialPort>();
    try {
        serialPort_->Open(portName, SerialBaudRate);
        linkKind_ = Serial;
        serialPort_->SetRTS(true);
        serialPort_->SetDTR(false);
    } catch (const CSerialPortRefused& refused) {
        linkKind_ = NotOpen;
        serialPort_.reset();
        throw CException(std::string(OpenSerialFailed) + "\n" + refused.Reason());
    } catch (...) {
        linkKind_ = NotOpen;
        serialPort_.reset();
        throw CException(OpenSerialFailed);
    }
}

void CDIDComms::OpenSocket(const std::string& address, const std::string& port) {
    if (socket_) {
        throw CException("Socket was already open.");
    }
    if (serialPort_) {
        throw CException("Com port was already open.");
    }
    // Converted before anything is created, so that a conversion error leaves the link as it was.
    const std::optional<std::uint16_t> portNumber = PortNumber(port);
    socket_ = std::make_unique<CTcpClient>();
    try {
        if (!portNumber) {
            throw std::out_of_range("not a TCP port");
        }
        socket_->Connect(address, *portNumber);
        linkKind_ = Socket;
    } catch (...) {
        linkKind_ = NotOpen;
        socket_.reset();
        throw CException("Opening Socket failed. Probably no device or port.");
    }
    try {
        socket_->StartStream(FirstWriteTimeoutMs);
    } catch (...) {
        linkKind_ = NotOpen;
        socket_.reset();
        throw CException("creating socket stream failed. Probably no device or port.");
    }
}

void CDIDComms::Close() {
    switch (linkKind_) {
    case Serial:
        if (serialPort_) {
            serialPort_->Close();
            serialPort_.reset();
            linkKind_ = NotOpen;
        }
        break;
    case Socket:
        if (socket_) {
            socket_->Close();
            socket_.reset();
            linkKind_ = NotOpen;
        }
        break;
    default:
        throw CException("Closing failed: nothing was open.");
    }
}

void CDIDComms::WaitUntilDelivered() {
    constexpr std::chrono::milliseconds limit{DeliveryTimeoutMs};
    switch (linkKind_) {
    case Serial:
        switch (serialPort_->WaitUntilSent(limit)) {
        case EDelivery::Delivered:
            return;
        case EDelivery::LinkLost:
            throw CException(DeliveryMessage("the serial port closed before it was sent."));
        case EDelivery::TimedOut:
            throw CException(DeliveryMessage("it could not be sent through the serial port within " +
                                             Seconds(limit) + "."));
        }
        break;
    case Socket:
        switch (socket_->WaitUntilAcknowledged(limit)) {
        case EDelivery::Delivered:
            return;
        case EDelivery::LinkLost:
            throw CException(DeliveryMessage("the device closed the connection before taking it."));
        case EDelivery::TimedOut:
            throw CException(DeliveryMessage("the device did not confirm it within " + Seconds(limit) + "."));
        }
        break;
    default:
        break;
    }
}

std::int32_t CommsRead(void* link, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) {
    auto* comms = static_cast<CDIDComms*>(link);
    // A count of 0 or less asks for nothing; answering it with 0 keeps a negative count from being
    // mistaken for a reply.
    if (comms == nullptr || count <= 0) {
        return 0;
    }
    switch (comms->linkKind_) {
    case CDIDComms::Serial: {
        CSerialPort& port = *comms->serialPort_;
        port.SetReadTimeout(timeoutMs);
        for (std::int32_t stored = 0; stored < count; ++stored) {
            if (!port.Read(buffer + stored)) {
                return stored;
            }
        }
        return count;
    }
    case CDIDComms::Socket:
        // The time-out stays set afterwards and bounds the following writes as well.
        comms->socket_->SetTimeout(timeoutMs);
        return comms->socket_->Receive(buffer, count);
    default:
        return 0;
    }
}

void CommsWrite(void* link, const std::uint8_t* bytes, std::int32_t count) {
    auto* comms = static_cast<CDIDComms*>(link);
    if (comms == nullptr || count <= 0) {
        return;
    }
    switch (comms->linkKind_) {
    case CDIDComms::Serial:
        // Write throws when the block does not go out: read as a missing answer, that would blame the
        // device for what the line did. Its flag is false only for a negative count, excluded above.
        static_cast<void>(comms->serialPort_->Write(bytes, count));
        break;
    case CDIDComms::Socket:
        comms->socket_->SendAll(bytes, count);
        break;
    default:
        break;
    }
}
