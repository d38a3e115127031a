// What a serial port that is not open does, the same on every system.

#include "common/exception.h"
#include "link/serial_port.h"
#include "link_test_support.h"

#include <cstdint>
#include <functional>

namespace {

TEST(SerialPortTest, AClosedPortRefusesTransfersAndIgnoresTheRest) {
    // The rows share this one port, which is never opened. IsOpen is checked after each row, so an
    // operation that opened it by the way would show.
    CSerialPort port;
    // A marker value: the refused Read must leave it alone, which the last line of the test
    // checks.
    std::uint8_t byte = 0x5A;
    const std::uint8_t bytes[] = {1, 2};
    struct Row {
        const char* operation;
        std::function<void()> action;
        const char* message;
    };
    // The texts carry the method's name joined straight to the message, with no separator. The
    // last three rows expect silence, so callers may set lines or close without asking IsOpen
    // first.
    const Row rows[] = {
        {"SetReadTimeout", [&] { port.SetReadTimeout(100); },
         "CSerialPort::SetReadTimeoutAttempt to set timeout on non-open serial port."},
        {"Read", [&] { port.Read(&byte); }, "CSerialPort::ReadAttempt to read from non-open serial port."},
        {"Write", [&] { port.Write(bytes, 2); },
         "CSerialPort::WriteAttempt to write to non-open serial port."},
        {"SetRTS", [&] { port.SetRTS(true); }, "(nothing thrown)"},
        {"SetDTR", [&] { port.SetDTR(false); }, "(nothing thrown)"},
        {"Close", [&] { port.Close(); }, "(nothing thrown)"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MessageOf(row.action), row.message) << row.operation;
        EXPECT_FALSE(port.IsOpen()) << row.operation;
    }
    EXPECT_EQ(byte, 0x5A);
}

} // namespace
