// didfw.exe's own command line under Wine: what it says about itself and how it meets the console.

#include "support/pseudo_terminal.h"
#include "support/simulator_process.h"
#include "support/wine_session.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

class CliWin32Test : public ::testing::Test {
protected:
    CWineSession wine_;
    std::filesystem::path didfw_{DIDFW_EXE_PATH};
};

TEST_F(CliWin32Test, VersionNamesProgramAndEmbeddedFirmware) {
    const auto result = wine_.Run(didfw_, {"--version"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find(DIDFW_PROGRAM_VERSION), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(DIDFW_FIRMWARE_VERSION), std::string::npos) << result.out;
}

TEST_F(CliWin32Test, TheWindowsHelpSwitchesPrintTheHelp) {
    struct TRow {
        std::vector<std::string> arguments;
        std::string shows;
    };
    const std::string usage = "Usage: didfw [OPTIONS] COMMAND";
    const TRow rows[] = {
        {{"/?"}, usage},
        {{"/help"}, usage},
        {{"-?"}, usage},
        {{"update", "/?"}, "Several devices at once:"},
        {{"ports", "/HELP"}, "List the serial ports"},
    };
    for (const TRow& row : rows) {
        const auto result = wine_.Run(didfw_, row.arguments);
        EXPECT_EQ(result.exitStatus, 0) << row.arguments.back() << result.err;
        EXPECT_NE(result.out.find(row.shows), std::string::npos) << row.arguments.back() << result.out;
    }
}

// Windows has COM ports and no signals: the help names what a Windows user has.
TEST_F(CliWin32Test, TheHelpNamesWhatWindowsHas) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"update", "--help"}, {"version", "--help"}}) {
        const auto result = wine_.Run(didfw_, arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        for (const char* linuxOnly : {"SIGTERM", "SIGHUP", "SIGINT", "ttyUSB", "/dev/"}) {
            EXPECT_EQ(result.out.find(linuxOnly), std::string::npos) << linuxOnly << " in\n" << result.out;
        }
        EXPECT_NE(result.out.find("Ctrl+C"), std::string::npos) << result.out;
    }
    const auto update = wine_.Run(didfw_, {"update", "--help"});
    EXPECT_NE(update.out.find("a name such as COM3"), std::string::npos) << update.out;
}

// What a console drawn on a terminal shows: Wine's console writes runs of blanks as cursor movements and
// hides the cursor while it draws; the text comes back with the blanks and without the other sequences.
std::string ScreenText(const std::string& drawn) {
    std::string text;
    for (std::size_t next = 0; next < drawn.size();) {
        if (drawn[next] == '\r') {
            ++next;
            continue;
        }
        if (drawn[next] != '\x1b' || next + 1 >= drawn.size() || drawn[next + 1] != '[') {
            text += drawn[next++];
            continue;
        }
        std::size_t end = next + 2;
        while (end < drawn.size() && (std::isdigit(static_cast<unsigned char>(drawn[end])) != 0 ||
                                      drawn[end] == ';' || drawn[end] == '?')) {
            ++end;
        }
        if (end < drawn.size() && drawn[end] == 'C') {
            const std::string count = drawn.substr(next + 2, end - next - 2);
            text.append(count.empty() ? 1 : std::stoul(count), ' ');
        }
        next = end + 1;
    }
    return text;
}

// A port name with an accent, and the ellipsis of "Opening …": two- and three-byte characters in UTF-8.
const std::string kAccentedPort = "COM\xC3\xA9"
                                  "9";
const std::string kOpeningText = "Opening " + kAccentedPort + "\xE2\x80\xA6";

// In a console the text appears as written whatever the console's code page, and the code page is the one
// the user set, also after didfw.exe has ended.
TEST_F(CliWin32Test, TextOnAConsoleAppearsAsWrittenInEveryCodePageAndLeavesTheCodePageAsItWas) {
    const std::string probe =
        CWineSession::WindowsPath(wine_.Program("tests/cli/system_probe.exe")) + " code-page";
    for (const std::string codePage : {"437", "850", "65001"}) {
        SCOPED_TRACE("code page " + codePage);
        // cmd sets the code page of the console that Wine makes on the terminal, runs didfw.exe in it, and
        // then shows the code page that didfw.exe left.
        CTerminalProgram console(
            wine_.TerminalCommand("cmd",
                                  {"/c", "chcp " + codePage + " >NUL & " + CWineSession::WindowsPath(didfw_) +
                                             " update --serial " + kAccentedPort + " & " + probe}),
            200);
        EXPECT_EQ(console.Finish(std::chrono::seconds(120)), 0) << console.Output();
        const std::string shown = ScreenText(console.Output());
        EXPECT_NE(shown.find(kOpeningText), std::string::npos) << shown;
        EXPECT_NE(shown.find("There is no port " + kAccentedPort + "."), std::string::npos) << shown;
        EXPECT_NE(shown.find("output code page " + codePage), std::string::npos) << shown;
    }
}

// Ctrl+C at the console is named as the user pressed it, both before the erase, when it ends didfw with
// 130, and during the load, which it cannot stop.
TEST_F(CliWin32Test, CtrlCIsNamedAsTheConsoleKnowsIt) {
    struct TRow {
        const char* when;
        std::vector<std::string> simulator;
        int exitStatus;
        std::string shown;
    };
    const TRow rows[] = {
        {"before the erase: the device does not answer its version question for a minute",
         {"--tcp", "127.0.0.1:0", "--reply-delay", "60000"},
         130,
         "didfw: Interrupted by Ctrl+C before the device was erased; its firmware is unchanged."},
        {"during the load, which takes about ten seconds",
         {"--tcp", "127.0.0.1:0", "--once", "--reply-delay", "5"},
         0,
         "Ctrl+C received, but the device is erased: stopping now would leave it without firmware"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.when);
        CSimulatorProcess sim(row.simulator);
        CTerminalProgram console(
            wine_.TerminalCommand(didfw_, {"update", "--ip", "127.0.0.1", "--port", sim.TcpPort()}), 200);
        ASSERT_TRUE(console.WaitForOutput(sim.TcpPort() + "\xE2\x80\xA6", std::chrono::seconds(60)))
            << console.Output();
        // Long enough for the erase and the first packets of the load when the device answers.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        console.Type("\x03");
        EXPECT_EQ(console.Finish(std::chrono::seconds(120)), row.exitStatus) << console.Output();
        const std::string shown = ScreenText(console.Output());
        EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
        EXPECT_EQ(shown.find("SIGINT"), std::string::npos) << shown;
    }
}

TEST_F(CliWin32Test, TextToAPipeIsUtf8) {
    const auto result = wine_.Run(didfw_, {"update", "--serial", kAccentedPort});
    EXPECT_EQ(result.exitStatus, 4) << result.err;
    EXPECT_NE(result.err.find(kOpeningText), std::string::npos) << result.err;
}

} // namespace
