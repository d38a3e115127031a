// What didfw leaves behind on a serial port, and which files it refuses to take for one.
#include "reliability_support.h"
#include "support/pseudo_terminal.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kLinkNotOpenedStatus = 4;
constexpr auto kRunLimit = std::chrono::seconds(30);

// A device on the master side of a pseudo-terminal that answers the version query, for as many
// connections as come. The test keeps the slave side open too, so that its settings can be read between
// runs.
class CVersionDevice {
public:
    CVersionDevice() : thread_([this](std::stop_token stop) { Serve(stop); }) {}

    const std::string& Path() const { return terminal_.Path(); }
    int Slave() const { return terminal_.Slave(); }

private:
    void Serve(const std::stop_token& stop) {
        std::string heard;
        while (!stop.stop_requested()) {
            heard += terminal_.ReceivedOnce(std::chrono::milliseconds(50));
            if (heard.ends_with("gsetM")) {
                Answer("gl=1\r");
                heard.clear();
            } else if (heard.ends_with("gife\r")) {
                Answer("ife030400 OK\r");
                heard.clear();
            }
        }
    }

    void Answer(std::string_view reply) const {
        try {
            terminal_.Send(reply);
        } catch (const std::system_error&) {
            // Nobody has the port open; the next run asks again.
        }
    }

    CPseudoTerminal terminal_; // before thread_, which serves it
    std::jthread thread_;
};

std::string Settings(int terminal) {
    termios settings{};
    if (::tcgetattr(terminal, &settings) != 0) {
        return "(unreadable)";
    }
    std::string text = std::to_string(settings.c_iflag) + " " + std::to_string(settings.c_oflag) + " " +
                       std::to_string(settings.c_cflag) + " " + std::to_string(settings.c_lflag) + " " +
                       std::to_string(::cfgetispeed(&settings)) + " " +
                       std::to_string(::cfgetospeed(&settings));
    for (const cc_t character : settings.c_cc) {
        text += " " + std::to_string(character);
    }
    return text;
}

// A terminal that a person uses stays as it was after didfw talked to a device through it, and it is free
// for the next user.
TEST(SerialLine, APortIsLeftAsItWasFoundAfterAVersionQuery) {
    CVersionDevice device;
    termios cooked{};
    ASSERT_EQ(::tcgetattr(device.Slave(), &cooked), 0);
    ASSERT_NE(cooked.c_lflag & ICANON, 0U) << "a new pseudo-terminal is in cooked mode";
    const std::string before = Settings(device.Slave());

    const auto first = RunDidfw({"version", "--serial", device.Path()}, kRunLimit);
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.err;
    EXPECT_EQ(first.result.out, "3.4.0\n");
    EXPECT_EQ(Settings(device.Slave()), before) << "the line settings, special characters and speeds";

    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run didfw again as the user nobody";
    }
    ASSERT_EQ(::chown(device.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const auto second = RunDidfw({"version", "--serial", device.Path()}, kRunLimit,
                                 {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                  "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
    EXPECT_EQ(second.result.exitStatus, 0)
        << "another user opens the port after root's run: " << second.result.err;
}

TEST(SerialLine, TheControllingTerminalAndFilesAreNoPorts) {
    CTemporaryFolder folder;
    const auto file = folder.Write("not-a-port", "");
    struct Row {
        const char* what;
        std::string port;
        std::string reason;
    };
    const Row rows[] = {
        {"the controlling terminal", "tty",
         "Not a serial port: /dev/tty is the controlling terminal of this program."},
        {"a regular file", file.string(),
         "Not a serial port: " + file.string() + " is not a character device."},
    };
    for (const auto& row : rows) {
        const auto run = RunDidfw({"version", "--serial", row.port}, kRunLimit);
        EXPECT_EQ(run.result.exitStatus, kLinkNotOpenedStatus) << row.what << ": " << run.result.err;
        // The note of what it opens, then the reason as the error's first line.
        EXPECT_NE(run.result.err.find("\ndidfw: " + row.reason + "\n"), std::string::npos)
            << row.what << ": " << run.result.err;
    }
}

} // namespace
