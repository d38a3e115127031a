// The serial port on Windows where no port is needed: names that lead nowhere and devices that are no
// serial port. What a real port does is tested from Linux, with didfw-sim's pseudo-terminal as a COM port
// under Wine (tests/windows).

#include "common/exception.h"
#include "create_file_hook_win32.h"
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

// The port is asked for for exclusive use: no sharing, read and write, an existing device, synchronous.
TEST(SerialPortWin32Test, APortIsOpenedForExclusiveUse) {
    CCreateFileHook hook;
    CSerialPort port;
    static_cast<void>(MessageOf([&] { port.Open("COMDIDFWNoSuchPort", 38400); }));
    ASSERT_EQ(hook.Requests().size(), 1U);
    const SCreateFileRequest& request = hook.Requests()[0];
    EXPECT_EQ(request.path, L"\\\\.\\COMDIDFWNoSuchPort");
    EXPECT_EQ(request.shareMode, 0U) << "shared with nobody";
    EXPECT_EQ(request.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(request.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(request.flags, 0U) << "no overlapped I/O";
}

// Windows answers the open of a port that another program holds with one of these; the user learns that it
// is in use, which the link's message leads with.
TEST(SerialPortWin32Test, APortAnotherProgramHoldsIsReportedInUse) {
    for (const DWORD answer :
         {static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(ERROR_SHARING_VIOLATION)}) {
        const CCreateFileHook hook(answer);
        CDIDComms link;
        EXPECT_EQ(MessageOf([&] { link.OpenSerial("COM9"); }),
                  "The serial port COM9 is in use by another program.\nClose the program that uses it (KESTA "
                  "Setup, a terminal program) and try again.")
            << answer;
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(hook.Requests().size(), 1U);
    }
}

TEST(SerialPortWin32Test, APortIsNamedAsWindowsWritesIt) {
    struct Row {
        const char* written;
        const char* port;
    };
    const Row rows[] = {
        {"COM9", "COM9"},           {"COM9:", "COM9"}, {"\\\\.\\COM12", "COM12"},
        {"\\\\.\\COM12:", "COM12"}, {":", ":"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SerialPortName(row.written), row.port) << row.written;
    }
}

} // namespace
