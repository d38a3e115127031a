#pragma once

// The Windows programs of the Windows build, run from a Linux test under Wine. The prefix lives in the
// Windows build folder and is made on first use (scripts/wine-run); its Wine server is kept alive for a while
// between runs, so that each program starts in about a second. The build gives the Windows build's folder as
// DIDFW_WINDOWS_BUILD and the project's as DIDFW_SOURCE_DIR.

#include "support/child_process.h"

#include <filesystem>
#include <string>
#include <vector>

class CWineSession {
public:
    // Makes the prefix if it is missing and starts its server; throws with Wine's output when that fails.
    // prefixName: the prefix's folder in the Windows build; tests whose programs need something of their own
    // from the session (a display) take a prefix of their own.
    explicit CWineSession(const std::string& prefixName = "wine-prefix");

    const std::filesystem::path& Prefix() const { return prefix_; }
    // A program of the Windows build by its path inside that build ("cli/didfw.exe").
    std::filesystem::path Program(const std::string& relative) const;
    // The command line that runs the Windows program with the arguments under Wine, for CChildProcess or
    // RunProcess together with Options().
    std::vector<std::string> Command(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) const;
    CChildProcess::TOptions Options() const;
    // The same command with the session's environment (and a UTF-8 locale, in which Wine shows a console on
    // a terminal) set by env in front, for runners that take no environment, such as CTerminalProgram.
    std::vector<std::string> TerminalCommand(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments) const;
    // Runs the Windows program to its end.
    CProcessResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout = std::chrono::seconds(120)) const;

    // The system's message for an error code, as the programs put it into theirs: without the full stop and
    // line break it ends with. Asked of Windows (Wine) by the Windows build's tests/cli/system_probe.exe.
    std::string SystemMessage(unsigned long code) const;

    // COMnumber inside the prefix becomes the given device (a pseudo-terminal of the simulator), as a Windows
    // machine would show a USB interface.
    void MapComPort(int number, const std::filesystem::path& device) const;
    // The same path as Windows programs see it (Z: is the Linux root in every prefix).
    static std::string WindowsPath(const std::filesystem::path& path);

private:
    std::filesystem::path build_;
    std::filesystem::path prefix_;
};
