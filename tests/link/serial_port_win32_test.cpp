// The serial port on Windows where no port is needed: names that lead nowhere and devices that are no
// serial port. What a real port does is tested from Linux, with didfw-sim's pseudo-terminal as a COM port
// under Wine (tests/windows).

#include "common/exception.h"
#include "link/did_comms.h"
#include "link/serial_port.h"
#include "link_test_support.h"

#include <array>

namespace {

TEST(SerialPortWin32Test, OpenFailuresSayWhyAndLeaveThePortClosed) {
    struct Row {
        const char* what;
        const char* name;
        const char* message;
    };
    const Row rows[] = {
        {"a name no port has", "COMDIDFWNoSuchPort",
         "CSerialPort::OpenThere is no port COMDIDFWNoSuchPort. On Windows USB serial ports are named COM3, "
         "COM4 and the like (the Device Manager lists them under Ports); is the interface plugged in?"},
        {"a Linux name", "ttyUSB0",
         "CSerialPort::OpenThere is no port ttyUSB0. ttyUSB0 is a Linux name; on Windows serial ports are "
         "named COM1, COM2 and the like."},
        // The null device opens, but has no line settings: nothing may be written into it.
        {"a device that is no serial port", "NUL", "CSerialPort::OpenCould not get serial port DCB"},
    };
    for (const auto& row : rows) {
        CSerialPort port;
        EXPECT_EQ(MessageOf([&] { port.Open(row.name, 38400); }), row.message) << row.what;
        EXPECT_FALSE(port.IsOpen()) << row.what;
    }
}

TEST(SerialPortWin32Test, ALinkOnAPortThatIsNotThereFailsWithItsMessageAndHoldsNothing) {
    CDIDComms link;
    EXPECT_EQ(
        MessageOf([&] { link.OpenSerial("COMDIDFWNoSuchPort"); }),
        "Opening COM Port failed. Does COM port exist?\nThere is no port COMDIDFWNoSuchPort. On Windows USB "
        "serial ports are named COM3, COM4 and the like (the Device Manager lists them under Ports); is "
        "the interface plugged in?");
    EXPECT_FALSE(link.IsOpen());
    std::array<std::uint8_t, 2> buffer{'x', 'x'};
    EXPECT_EQ(CommsRead(&link, buffer.data(), 2, 50), 0);
    EXPECT_EQ(Text(buffer.data(), 2), "xx");
    EXPECT_EQ(MessageOf([&] { link.Close(); }), "Closing failed: nothing was open.");
}

} // namespace
