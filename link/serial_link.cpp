#include "link/serial_link.h"

#include "common/exception.h"
#include "link/serial_port.h"

#include <string_view>

namespace {

constexpr std::int32_t SerialBaudRate = 38400;
constexpr std::string_view OpenSerialFailed = "Opening COM Port failed. Does COM port exist?";

class CSerialLink final : public ILink {
public:
    explicit CSerialLink(const std::string& portName) : name_(portName) {
        port_.Open(portName, SerialBaudRate);
        port_.SetRTS(true);
        port_.SetDTR(false);
    }

    std::int32_t Read(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) override {
        port_.SetReadTimeout(timeoutMs);
        for (std::int32_t stored = 0; stored < count; ++stored) {
            if (!port_.Read(buffer + stored)) {
                return stored;
            }
        }
        return count;
    }

    void Write(const std::uint8_t* bytes, std::int32_t count) override {
        // Write throws when the block does not go out: read as a missing answer, that would blame the
        // device for what the line did. Its flag is false only for a negative count, which never comes.
        static_cast<void>(port_.Write(bytes, count));
    }

    void WaitUntilDelivered(std::chrono::milliseconds limit) override {
        switch (port_.WaitUntilSent(limit)) {
        case EDelivery::Delivered:
            return;
        case EDelivery::LinkLost:
            throw CException(NotDeliveredMessage("the serial port closed before it was sent."));
        case EDelivery::TimedOut:
            throw CException(NotDeliveredMessage("it could not be sent through the serial port within " +
                                                 TimeoutText(limit) + "."));
        }
    }

    void Close() noexcept override { port_.Close(); }

    std::string Describe() const override { return "serial port " + name_; }

    std::string_view AlreadyOpenMessage() const override { return "Com port was already open."; }

private:
    std::string name_;
    CSerialPort port_;
};

} // namespace

std::unique_ptr<ILink> OpenSerialLink(const std::string& portName) {
    // The link's own message is true of a port that is not there; a port that is there but refused (in
    // use, no permission, no serial port at all) is told by its cause first, so that the first line
    // never sends the user looking for a port that exists.
    try {
        return std::make_unique<CSerialLink>(portName);
    } catch (const CSerialPortRefused& refused) {
        if (refused.Cause() == ESerialRefusal::NoSuchPort) {
            throw CException(std::string(OpenSerialFailed) + "\n" + refused.Reason());
        }
        throw CException(refused.Reason());
    } catch (...) {
        throw CException(OpenSerialFailed);
    }
}
