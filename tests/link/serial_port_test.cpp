#include "common/exception.h"
#include "common/file_descriptor.h"
#include "link/did_comms.h"
#include "link/serial_port.h"
#include "link/serial_port_permission.h"
#include "link_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The method's name and the text are joined without a separator, as in the port's other messages.
constexpr const char* StateFailed = "CSerialPort::OpenCould not get serial port DCB";

TEST(SerialPortTest, OpenSetsARaw8N1LineWithoutFlowControl) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);

    termios settings{};
    // Terminal settings belong to the line and not to a descriptor, so the test's own slave
    // descriptor shows what the port has set.
    ASSERT_EQ(::tcgetattr(terminal.Slave(), &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U) << "no parity, one stop bit, no RTS/CTS";
    // CLOCAL makes the line ignore the modem's carrier signal, and CREAD turns the receiver on.
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0U) << "no XON/XOFF, bytes untouched";
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0U) << "raw bytes, no line editing or echo";
    EXPECT_EQ(settings.c_oflag & OPOST, 0U);
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B38400));
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B38400));
}

TEST(SerialPortTest, OpenDiscardsWhatArrivedBeforeIt) {
    CPseudoTerminal terminal;
    // The line break matters: a new pseudo-terminal is in cooked mode and reports input to poll
    // only when a line is complete.
    terminal.Send("stale\n");
    pollfd arrived{terminal.Slave(), POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 1000), 1) << "the stale line must be waiting before the open";

    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    // Shortens the wait for a byte that must not come; after Open it would be a full second.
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
    // The limit lies 10 ms below the time-out, as ElapsedSince cuts off fractions of a millisecond
    // and clocks may differ slightly.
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
    // Includes bytes that would suffer on the way if the line were not raw or the block were
    // treated as text: a zero byte, 0xFF, and a line feed, which output processing may turn into
    // two characters.
    const std::uint8_t block[] = {'g', 's', 'e', 't', 'M', 0x00, 0xFF, '\r', '\n'};
    EXPECT_TRUE(port.Write(block, sizeof block));
    EXPECT_EQ(terminal.Received(sizeof block),
              std::string(reinterpret_cast<const char*>(block), sizeof block));
}

TEST(SerialPortTest, OpenFailuresNameTheirStepAndLeaveThePortClosed) {
    CPseudoTerminal terminal;
    struct Row {
        const char* what;
        std::string name;
        std::int32_t baudRate;
        const char* message;
    };
    // A bare name gets /dev/ put before it, so the first two rows give the same message. A COM
    // name gets its own hint. The last row uses a terminal that exists, so its failure comes from
    // the rate and at the later step that sets up the line.
    const Row rows[] = {
        {"a name no port has", "ttyDIDFWNoSuchPort", 38400,
         "CSerialPort::OpenThere is no port /dev/ttyDIDFWNoSuchPort. On Linux USB serial ports are named "
         "ttyUSB0, ttyACM0 and the like; is the interface plugged in?"},
        {"a path no port has", "/dev/ttyDIDFWNoSuchPort", 38400,
         "CSerialPort::OpenThere is no port /dev/ttyDIDFWNoSuchPort. On Linux USB serial ports are named "
         "ttyUSB0, ttyACM0 and the like; is the interface plugged in?"},
        {"a Windows name", "COM3", 38400,
         "CSerialPort::OpenThere is no port /dev/COM3. COM3 is a Windows name; on Linux serial ports are "
         "named ttyUSB0, ttyACM0 and the like."},
        {"a rate the line cannot run at", terminal.Path(), 12345, StateFailed},
    };
    for (const auto& row : rows) {
        CSerialPort port;
        EXPECT_EQ(MessageOf([&] { port.Open(row.name, row.baudRate); }), row.message) << row.what;
        EXPECT_FALSE(port.IsOpen()) << row.what;
    }

    // The last row has just failed on this same terminal. Had it left the line open for exclusive
    // use, this open would be refused.
    CSerialPort port;
    EXPECT_NO_THROW(port.Open(terminal.Path(), 38400)) << "a failed open must not keep the port locked";
}

// Protocol bytes written into a terminal that a person reads, or into a file, would do harm and never
// reach a device. The file exists, so the link's message is the reason alone.
TEST(SerialPortTest, OpenRefusesWhatIsNoSerialPortAndNamesIt) {
    char fileName[] = "/tmp/didfw-not-a-port-XXXXXX";
    const CFileDescriptor file(::mkstemp(fileName));
    ASSERT_TRUE(file);
    const std::string regularFile = fileName;
    struct Row {
        const char* what;
        std::string name;
        std::string reason;
    };
    const Row rows[] = {
        {"the controlling terminal's alias", "tty",
         "Not a serial port: /dev/tty is the controlling terminal of this program."},
        {"the alias as a path", "/dev/tty",
         "Not a serial port: /dev/tty is the controlling terminal of this program."},
        {"a regular file", regularFile, "Not a serial port: " + regularFile + " is not a character device."},
        {"a folder", "/tmp", "Not a serial port: /tmp is not a character device."},
        {"a device that is no terminal", "/dev/null",
         "Not a serial port: /dev/null is not a terminal device."},
    };
    for (const auto& row : rows) {
        CSerialPort port;
        EXPECT_EQ(MessageOf([&] { port.Open(row.name, 38400); }), "CSerialPort::Open" + row.reason)
            << row.what;
        EXPECT_FALSE(port.IsOpen()) << row.what;

        CDIDComms link;
        EXPECT_EQ(MessageOf([&] { link.OpenSerial(row.name); }), row.reason) << row.what;
        EXPECT_FALSE(link.IsOpen()) << row.what;
    }
    ::unlink(fileName);
}

// The terminal a process runs in, under its own name rather than /dev/tty, is refused as well.
TEST(SerialPortTest, OpenRefusesTheControllingTerminalUnderItsOwnName) {
    CPseudoTerminal terminal;
    // The child gets a copy of the output buffers; emptying them before the fork keeps pending
    // text from being written twice.
    std::fflush(nullptr);
    // Only a child can do this without harm: setsid cuts a process off from the terminal it had,
    // and the test runner must keep its own. A fresh child is also no process group leader, for
    // which setsid would fail.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // 0: refused naming the terminal; 1: could not make it the controlling terminal; 2: another
        // message; 3: the open went through.
        if (::setsid() == -1) {
            std::_Exit(1);
        }
        // TIOCSCTTY is granted to a session leader, so setsid has to come first. The descriptor
        // stays open while the port is tried.
        const int own = ::open(terminal.Path().c_str(), O_RDWR);
        if (own == -1 || ::ioctl(own, TIOCSCTTY, 0) != 0) {
            std::_Exit(1);
        }
        // Stays 3 when Open throws nothing; the handler sets 0 or 2.
        int outcome = 3;
        try {
            CSerialPort port;
            port.Open(terminal.Path(), 38400);
        } catch (const CException& failure) {
            outcome =
                std::string(failure.what()) == "CSerialPort::OpenNot a serial port: " + terminal.Path() +
                                                   " is the controlling terminal of this program."
                    ? 0
                    : 2;
        }
        // _Exit ends the child without running exit handlers or destructors, so it neither goes on
        // with the remaining tests nor cleans up what it shares with the parent.
        std::_Exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "0 refused, 1 no controlling terminal made, 2 other message, 3 opened";
}

// Open makes the line raw and exclusive; the port must come back as it was found, so that the terminal
// works again and other users can open it.
TEST(SerialPortTest, CloseGivesTheLineBackAsOpenFoundIt) {
    CPseudoTerminal terminal;
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.Slave(), &before), 0);
    // Were the line raw from the start, finding it unchanged after the close would prove nothing.
    ASSERT_NE(before.c_lflag & ICANON, 0U) << "a new pseudo-terminal is in cooked mode";

    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    termios during{};
    ASSERT_EQ(::tcgetattr(terminal.Slave(), &during), 0);
    ASSERT_EQ(during.c_lflag & ICANON, 0U) << "open makes it raw";
    port.Close();

    termios after{};
    ASSERT_EQ(::tcgetattr(terminal.Slave(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // This array also holds VMIN and VTIME, which govern reads in raw mode, so a change left there
    // would disturb the next program as well.
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0) << "the special characters";
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    // Starts at -1, so a flag that was not filled in cannot pass for the expected 0.
    int exclusive = -1;
    ASSERT_EQ(::ioctl(terminal.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive use ends with the close";
}

// The end command of a load is written just before the close: the close must let it go, even where the
// driver counts it as sent before the device has read it, as a pseudo-terminal does.
TEST(SerialPortTest, BytesWrittenJustBeforeTheCloseStillReachTheDevice) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    const std::uint8_t command[] = {'C', 'C'};
    ASSERT_TRUE(port.Write(command, 2));
    port.Close();
    // Read only after the close, so the bytes must have outlived the port that wrote them.
    EXPECT_EQ(terminal.Received(2), "CC");
}

// Runs body in a child process as the user nobody and returns the child's exit status: 1 when it could
// not become nobody, else body's result.
int ExitStatusAsNobody(const passwd& nobody, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: groups and group ID can be changed only while the process is still
        // root, so the user ID goes last.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.pw_gid) != 0 || ::setuid(nobody.pw_uid) != 0) {
            std::_Exit(1);
        }
        std::_Exit(body());
    }
    int status = 0;
    // -1 stands for a failed fork or wait and for a child that did not exit normally. It lies
    // outside the range of exit statuses, so it cannot be taken for a result of body.
    if (child == -1 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(SerialPortTest, AnotherUserOpensThePortOnceItIsClosed) {
    const passwd* nobody = ::getpwnam("nobody");
    // Root may open a terminal even while it is marked for exclusive use, so a mark left behind
    // would only be noticed by another user.
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root to hand the pseudo-terminal to the user nobody and to become that user "
                        "(root opens a port in exclusive use anyway)";
    }
    CPseudoTerminal terminal;
    // nobody becomes the owner so that file permissions cannot be the cause of a refusal; what
    // remains to be tested is the exclusive mark.
    ASSERT_EQ(::chown(terminal.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    {
        CSerialPort port;
        port.Open(terminal.Path(), 38400);
        port.Close();
    }
    // 0: opened; 1: could not become nobody; 2: refused.
    const int status = ExitStatusAsNobody(*nobody, [&] {
        try {
            CSerialPort port;
            port.Open(terminal.Path(), 38400);
        } catch (const CException&) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "0 opened, 1 could not become nobody, 2 refused";
}

// What body returns, computed in a child process running as the user nobody (no other group), or
// nothing when the child could not become nobody or ended otherwise.
std::optional<std::string> TextAsNobody(const passwd& nobody, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return std::nullopt;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.pw_gid) != 0 || ::setuid(nobody.pw_uid) != 0) {
            std::_Exit(1);
        }
        const std::string text = body();
        const bool written =
            ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        std::_Exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    if (child == -1 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

// The advice must name a way in that works: the port's group only when that group may read and write it
// and is not root's; otherwise an administrator. Never "join root".
TEST(SerialPortTest, APortTheUserMayNotOpenIsRefusedWithAWayInThatWorks) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || nobody == nullptr || dialout == nullptr) {
        GTEST_SKIP()
            << "needs root to give the pseudo-terminal to an owner, a group and a mode and to become "
               "the user nobody, and the group dialout";
    }
    const std::string joinDialout =
        "Add yourself to that group with \"sudo usermod -aG dialout nobody\", then "
        "log out and in again.";
    const std::string askAnAdministrator = "Ask an administrator of this computer for access to it";
    struct Row {
        const char* name;
        gid_t group;
        mode_t mode;
        std::string firstLine; // after the path and ": "
        std::string wayIn;     // the start of the second line
        const char* mark;
    };
    const Row rows[] = {
        {"group dialout that may read and write it", dialout->gr_gid, 0660,
         "it belongs to the group dialout, which you are not in.", joinDialout,
         "no permission: group dialout"},
        {"only root, mode 0600", 0, 0600,
         "it belongs to root (group root, mode 0600), and no group that you could join may open it.",
         askAnAdministrator, "no permission: ask an administrator"},
        {"root's group that may read and write it", 0, 0660,
         "it belongs to root (group root, mode 0660), and no group that you could join may open it.",
         askAnAdministrator, "no permission: ask an administrator"},
        {"group dialout that may only read it", dialout->gr_gid, 0640,
         "it belongs to root (group dialout, mode 0640), and no group that you could join may open it.",
         askAnAdministrator, "no permission: ask an administrator"},
    };
    for (const Row& row : rows) {
        CPseudoTerminal terminal;
        ASSERT_EQ(::chown(terminal.Path().c_str(), 0, row.group), 0) << row.name;
        ASSERT_EQ(::chmod(terminal.Path().c_str(), row.mode), 0) << row.name;
        EXPECT_EQ(SerialPortDenial(terminal.Path()), std::nullopt) << row.name << ": root may open it";
        const std::optional<std::string> seen = TextAsNobody(*nobody, [&] {
            const auto denial = SerialPortDenial(terminal.Path());
            std::string text = denial ? SerialPortPermissionMark(*denial) : "(no denial)";
            try {
                CDIDComms link;
                link.OpenSerial(terminal.Path());
                text += "|(opened)";
            } catch (const CException& error) {
                text += "|" + std::string(error.what());
            }
            return text;
        });
        ASSERT_TRUE(seen) << row.name << ": could not become nobody";
        const std::string mark = seen->substr(0, seen->find('|'));
        const std::string message = seen->substr(seen->find('|') + 1);
        EXPECT_EQ(mark, row.mark) << row.name;
        const std::string expectedStart =
            "No permission to open " + terminal.Path() + ": " + row.firstLine + "\n" + row.wayIn;
        EXPECT_TRUE(message.starts_with(expectedStart)) << row.name << ":\n" << message;
        EXPECT_EQ(message.find("usermod -aG root"), std::string::npos) << row.name;
        EXPECT_EQ(message.find("Does COM port exist"), std::string::npos)
            << row.name << ": the port exists; the first line says why it did not open";
    }
}

// The text for a user who joined the group after logging in: the database already lists the user, the
// running login does not have it yet. Said here from the record, as a test cannot change a login's groups.
TEST(SerialPortTest, PermissionAdviceForEachKindOfDenial) {
    struct Row {
        const char* name;
        SSerialPortDenial denial;
        std::string advice;
    };
    const Row rows[] = {
        {"a group to join",
         {"/dev/ttyUSB0", "tech", "root", "dialout", 0660, true, false},
         "No permission to open /dev/ttyUSB0: it belongs to the group dialout, which you are not in.\nAdd "
         "yourself "
         "to that group with \"sudo usermod -aG dialout tech\", then log out and in again."},
        {"joined after this login began",
         {"/dev/ttyUSB0", "tech", "root", "dialout", 0660, true, true},
         "No permission to open /dev/ttyUSB0: it belongs to the group dialout, which you joined after this "
         "login "
         "began.\nLog out and in again: a new group counts from the next login on."},
        {"no group to join",
         {"/dev/ttyS0", "tech", "root", "root", 0600, false, false},
         "No permission to open /dev/ttyS0: it belongs to root (group root, mode 0600), and no group that "
         "you "
         "could join may open it.\nAsk an administrator of this computer for access to it, for example a "
         "udev "
         "rule that gives the port to the group dialout with mode 0660 (man udev), and then join that "
         "group."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SerialPortPermissionAdvice(row.denial), row.advice) << row.name;
    }
}

// A device that stops reading fills the line; the write must then end with the write message instead
// of blocking for ever.
TEST(SerialPortTest, AWriteTheDeviceDoesNotTakeEndsAfterItsTimeOut) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    // Up to 1024 blocks of 1024 bytes make one mebibyte, far more than a pseudo-terminal buffers.
    // Nobody reads the other end, so some write has to get stuck.
    const std::vector<std::uint8_t> block(1024, 0x55);
    // Writing on a thread of its own lets the test give up after 30 seconds instead of hanging
    // together with the write.
    auto writing = std::async(std::launch::async, [&] {
        std::string message = "(nothing thrown)";
        auto start = SteadyClock::now();
        try {
            for (int written = 0; written < 1024; ++written) {
                // Taken anew for each block, so the time returned covers only the write that
                // failed and not the ones that went through before it.
                start = SteadyClock::now();
                port.Write(block.data(), static_cast<std::int32_t>(block.size()));
            }
        } catch (const CException& failure) {
            message = failure.what();
        }
        return std::make_pair(message, ElapsedSince(start));
    });
    if (writing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        terminal.HangUp(); // lets the blocked write return, so that the test can end
        // The thread uses port, block and the terminal by reference, so it must have finished
        // before the test returns and destroys them.
        writing.wait();
        FAIL() << "the write did not end when the device stopped reading";
    }
    const auto [message, lastWrite] = writing.get();
    EXPECT_EQ(message, "CSerialPort::WriteSerial write timed out. The device stopped taking data.");
    // Shows that the line was given its full time to recover; a write that failed at once would
    // bring the same message.
    EXPECT_GE(lastWrite.count(), CSerialPort::WriteTimeout.count())
        << "the write waits out its time-out first";
    // The time-out reports an error but does not close the port; that is left to the caller.
    EXPECT_TRUE(port.IsOpen());
}

// A refusal of a port in use says so and names the process that holds it, among any others that do.
bool NamesTheHolder(const std::string& message, const std::string& path, pid_t holder) {
    return message.starts_with("CSerialPort::OpenThe serial port " + path +
                               " is in use by another program: ") &&
           message.find("(PID " + std::to_string(holder) + ")") != std::string::npos &&
           message.ends_with(".\nClose it and try again.");
}

TEST(SerialPortTest, OpenIsExclusiveWithinTheProcessAndOpenAgainReleasesTheOldHold) {
    CPseudoTerminal terminal;
    CSerialPort first;
    first.Open(terminal.Path(), 38400);
    EXPECT_NO_THROW(first.Open(terminal.Path(), 38400)) << "Open on an open port closes it first";

    CSerialPort second;
    // Both ports are in this process, so the holder named must be the process itself.
    EXPECT_TRUE(
        NamesTheHolder(MessageOf([&] { second.Open(terminal.Path(), 38400); }), terminal.Path(), ::getpid()));
    EXPECT_FALSE(second.IsOpen());

    // The same second port, refused a moment ago, must open now: the refusal left nothing behind
    // in it, and the close ended the first one's hold.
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
        // 0: refused with the open message; 1: another message; 2: the open went through; 3: the message
        // names the refused process itself among the holders. The child gives up what it inherited (the
        // held port, the pseudo-terminal's ends), as another program would not have them.
        ::close_range(3, ~0U, 0);
        int outcome = 2;
        try {
            CSerialPort intruder;
            intruder.Open(terminal.Path(), 38400);
        } catch (const CException& failure) {
            const std::string message = failure.what();
            outcome = !NamesTheHolder(message, terminal.Path(), ::getppid())                          ? 1
                      : message.find("(PID " + std::to_string(::getpid()) + ")") != std::string::npos ? 3
                                                                                                      : 0;
        }
        std::_Exit(outcome);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the other process must be refused with the open message, naming the holder and not itself";
}

// The system console and the virtual consoles are terminals a person reads, as the controlling terminal
// is: protocol bytes and raw line settings must never reach them. They are told by their device numbers,
// so the nodes here are made on a file system that refuses to open device nodes: should the refusal ever
// fail, the open fails too and no console of this machine is touched.
TEST(SerialPortTest, OpenRefusesTheConsolesByTheirDeviceNumbers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make device nodes and mounts; CI runs this as root";
    }
    struct TRow {
        const char* name;
        unsigned major;
        unsigned minor;
        const char* reason; // nullptr: not refused as a console
    };
    const TRow rows[] = {
        {"console", 5, 1, " is the system console."},
        {"tty0", 4, 0, " is a virtual console."},
        {"tty7", 4, 7, " is a virtual console."},
        {"tty63", 4, 63, " is a virtual console."},
        {"vcs1", 7, 1, " is the screen memory of a virtual console."},
        {"vcsa", 7, 128, " is the screen memory of a virtual console."},
        {"ttyS0", 4, 64, nullptr},
    };
    char folderName[] = "/tmp/didfw-nodev-XXXXXX";
    ASSERT_NE(::mkdtemp(folderName), nullptr);
    const std::string folder = folderName;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    CFileDescriptor reader(ends[0]);
    CFileDescriptor writer(ends[1]);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // In a mount namespace of its own, so that the mount goes with the child.
        std::string report;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("didfw-test", folder.c_str(), "tmpfs", MS_NODEV | MS_NOSUID, "size=64k") != 0) {
            report = "skip\n";
        } else {
            for (const TRow& row : rows) {
                const std::string path = folder + "/" + row.name;
                std::string message = "(opened)";
                if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(row.major, row.minor)) != 0) {
                    message = "(mknod failed)";
                } else {
                    try {
                        CSerialPort port;
                        port.Open(path, 38400);
                    } catch (const CException& failure) {
                        message = failure.what();
                    }
                }
                report += message + "\n";
            }
        }
        const auto written = ::write(writer.Get(), report.data(), report.size());
        std::_Exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    writer.Reset();
    std::string report;
    char buffer[1024];
    for (ssize_t count; (count = ::read(reader.Get(), buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::rmdir(folderName);
    if (report == "skip\n") {
        GTEST_SKIP() << "this machine refuses a mount namespace with a tmpfs of its own";
    }
    std::istringstream lines(report);
    for (const TRow& row : rows) {
        std::string message;
        ASSERT_TRUE(std::getline(lines, message)) << row.name;
        const std::string path = folder + "/" + row.name;
        if (row.reason == nullptr) {
            EXPECT_EQ(message.find("console"), std::string::npos) << row.name << ": " << message;
            EXPECT_NE(message, "(opened)") << row.name;
            continue;
        }
        EXPECT_EQ(message, "CSerialPort::OpenNot a serial port: " + path + row.reason) << row.name;
    }
}

TEST(SerialPortTest, ReadFromAPortWhoseDeviceWentAwayFails) {
    CPseudoTerminal terminal;
    CSerialPort port;
    port.Open(terminal.Path(), 38400);
    // Twice the limit checked below, so a read that merely waited out its time cannot be mistaken
    // for one that noticed the hang-up.
    port.SetReadTimeout(2000);
    terminal.HangUp();

    std::uint8_t byte = 0;
    const auto start = SteadyClock::now();
    EXPECT_EQ(MessageOf([&] { port.Read(&byte); }), "CSerialPort::ReadSerial read failed");
    EXPECT_LT(ElapsedSince(start).count(), 1000) << "a vanished device is not a time-out";
    EXPECT_TRUE(port.IsOpen()) << "a failed read leaves the port open";
}

} // namespace
