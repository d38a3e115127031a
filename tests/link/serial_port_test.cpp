#include "common/exception.h"
#include "link/serial_port.h"
#include "link_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <termios.h>

namespace {

constexpr const char* OpenFailed =
    "CSerialPort::OpenSerial open failed. Serial may be in use by another program.";
constexpr const char* StateFailed = "CSerialPort::OpenCould not get serial port DCB";

TEST(SerialPortTest, AClosedPortRefusesTransfersAndIgnoresTheRest) {
    CSerialPort port;
    std::uint8_t byte = 0x5A;
    const std::uint8_t bytes[] = {1, 2};
    struct Row {
        const char* operation;
        std::function<void()> action;
        const char* message;
    };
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

TEST(SerialPortTest, OpenSetsARaw8N1LineWithoutFlowControl) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);

    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal.Slave(), &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U) << "no parity, one stop bit, no RTS/CTS";
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0U) << "no XON/XOFF, bytes untouched";
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0U) << "raw bytes, no line editing or echo";
    EXPECT_EQ(settings.c_oflag & OPOST, 0U);
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B38400));
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B38400));
}

TEST(SerialPortTest, OpenDiscardsWhatArrivedBeforeIt) {
    CPseudoTerminal terminal;
    terminal.Send("stale\n");
    pollfd arrived{terminal.Slave(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 1000), 1) << "the stale line must be waiting before the open";

    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    port.SetReadTimeout(50);
    std::uint8_t byte = 0;
    EXPECT_FALSE(port.Read(&byte));
}

TEST(SerialPortTest, ReadWaitsOneSecondAfterOpenAndReturnsAWaitingByteAtOnce) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);

    std::uint8_t byte = 0;
    auto start = SteadyClock::now();
    EXPECT_FALSE(port.Read(&byte));
    EXPECT_GE(ElapsedSince(start).count(), 990) << "the read time-out after Open is 1000 ms";

    terminal.Send("K");
    start = SteadyClock::now();
    ASSERT_TRUE(port.Read(&byte));
    EXPECT_EQ(byte, 'K');
    EXPECT_LT(ElapsedSince(start).count(), 500) << "a waiting byte does not wait for the time-out";
}

TEST(SerialPortTest, WriteHandsOverTheWholeBlockInOrder) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    const std::uint8_t block[] = {'g', 's', 'e', 't', 'M', 0x00, 0xFF, '\r', '\n'};
    EXPECT_TRUE(port.Write(block, sizeof block));
    EXPECT_EQ(terminal.Received(sizeof block),
              std::string(reinterpret_cast<const char*>(block), sizeof block));
}

TEST(SerialPortTest, OpenFailuresNameTheirStepAndLeaveThePortClosed) {
    CPseudoTerminal terminal;
    char fileName[] = "/tmp/didfw-not-a-port-XXXXXX";
    const CFileDescriptor file(::mkstemp(fileName));
    ASSERT_TRUE(file);
    struct Row {
        const char* what;
        std::string name;
        std::int32_t baudRate;
        const char* message;
    };
    const Row rows[] = {
        {"a name no port has", "ttyDIDFWNoSuchPort", 38400, OpenFailed},
        {"a path no port has", "/dev/ttyDIDFWNoSuchPort", 38400, OpenFailed},
        {"a file that is no terminal", fileName, 38400, StateFailed},
        {"a rate the line cannot run at", terminal.Path(), 12345, StateFailed},
    };
    for (const auto& row : rows) {
        CSerialPort port;
        EXPECT_EQ(MessageOf([&] { port.Open(row.name, row.baudRate); }), row.message) << row.what;
        EXPECT_FALSE(port.IsOpen()) << row.what;
    }
    ::unlink(fileName);

    CSerialPort port;
    EXPECT_NO_THROW(port.Open(terminal.Path(), 38400)) << "a failed open must not keep the port locked";
}

TEST(SerialPortTest, OpenIsExclusiveWithinTheProcessAndOpenAgainReleasesTheOldHold) {
    CPseudoTerminal terminal;
    CSerialPort first;
    first.Open(terminal.Path(), 38400);
    EXPECT_NO_THROW(first.Open(terminal.Path(), 38400)) << "Open on an open port closes it first";

    CSerialPort second;
    EXPECT_EQ(MessageOf([&] { second.Open(terminal.Path(), 38400); }), OpenFailed);
    EXPECT_FALSE(second.IsOpen());

    first.Close();
    EXPECT_NO_THROW(second.Open(terminal.Path(), 38400));
}

TEST(SerialPortTest, OpenIsExclusiveAgainstAnotherProcess) {
    CPseudoTerminal terminal;
    CSerialPort held;
    held.Open(terminal.Path(), 38400);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // 0: refused with the open message; 1: another message; 2: the open went through.
        int outcome = 2;
        try {
            CSerialPort intruder;
            intruder.Open(terminal.Path(), 38400);
        } catch (const CException& failure) {
            outcome = std::string(failure.what()) == OpenFailed ? 0 : 1;
        }
        std::_Exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process must be refused with the open message";
}

TEST(SerialPortTest, ReadFromAPortWhoseDeviceWentAwayFails) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    port.SetReadTimeout(2000);
    terminal.HangUp();

    std::uint8_t byte = 0;
    const auto start = SteadyClock::now();
    EXPECT_EQ(MessageOf([&] { port.Read(&byte); }), "CSerialPort::ReadSerial read failed");
    EXPECT_LT(ElapsedSince(start).count(), 1000) << "a vanished device is not a time-out";
    EXPECT_TRUE(port.IsOpen()) << "a failed read leaves the port open";
}

} // namespace
