#pragma once

// Pseudo-terminals: one whose slave stands in for a serial port, and one that a program runs on.

#include "common/file_descriptor.h"
#include "support/test_stream.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A pseudo-terminal whose slave stands in for a serial port; the test plays the device on the master.
class CPseudoTerminal {
public:
    CPseudoTerminal();

    // The slave's path, which the code under test opens.
    const std::string& Path() const { return path_; }
    // The test's own descriptor on the slave, for looking at its line settings.
    int Slave() const { return slave_.Get(); }

    // The device sends bytes to the port.
    void Send(std::string_view bytes) const { device_.Send(bytes); }
    // What the port sent, collected until count bytes came or timeoutMs passed without a byte.
    std::string Received(std::size_t count, int timeoutMs = 1000) {
        return device_.Receive(count, std::chrono::milliseconds(timeoutMs));
    }
    // What one read on the device side gives once something arrived within the time-out.
    std::string ReceivedOnce(std::chrono::milliseconds timeout) const { return device_.ReceiveOnce(timeout); }

    // The device goes away.
    void HangUp() { device_.Close(); }

private:
    CFileDescriptor slave_; // before device_, which is made together with it
    CTestStream device_;
    std::string path_;
};

// A program run on a pseudo-terminal of its own, as on a technician's terminal: the terminal is its
// controlling terminal, so that a change of the window's size signals it (SIGWINCH) as a terminal emulator
// does. The test reads what the program writes there and may resize the window meanwhile. A program still
// running when the object goes, or after the time-out of Finish, is killed.
class CTerminalProgram {
public:
    CTerminalProgram(std::vector<std::string> arguments, unsigned short columns, unsigned short rows = 24);
    ~CTerminalProgram();
    CTerminalProgram(const CTerminalProgram&) = delete;
    CTerminalProgram& operator=(const CTerminalProgram&) = delete;

    // Reads until what the program wrote (from offset on) holds text; false after the time-out or at its end.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout, std::size_t offset = 0);
    // Everything the program has written so far (the terminal's line ends as "\r\n").
    const std::string& Output() const { return output_; }

    // Types keys at the terminal, as the user does ("\x03" is Ctrl+C).
    void Type(std::string_view keys) const;

    // Gives the window a new size (TIOCSWINSZ): the kernel sends SIGWINCH to the program.
    void Resize(unsigned short columns, unsigned short rows = 24) const;

    // Reads to the end and returns the exit status (-1 when a signal ended it or it was killed).
    int Finish(std::chrono::milliseconds timeout);

private:
    // Appends what one read gives; false at the deadline or the end of the output.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    CFileDescriptor master_;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string output_;
};
