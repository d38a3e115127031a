#include "support/pseudo_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

// The master side; the slave is handed over through slave.
CFileDescriptor OpenMaster(CFileDescriptor& slave) {
    int master = -1;
    int slaveEnd = -1;
    if (::openpty(&master, &slaveEnd, nullptr, nullptr, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "openpty");
    }
    slave.Reset(slaveEnd);
    return CFileDescriptor(master);
}

} // namespace

// OpenMaster fills slave_ while device_ is being initialised, so slave_ must be declared first;
// otherwise its own construction would come later and lose the descriptor. Keeping the slave open
// also keeps the master from reading a hang-up when the code under test closes the port.
CPseudoTerminal::CPseudoTerminal() : device_(OpenMaster(slave_)), path_(::ttyname(slave_.Get())) {}

CTerminalProgram::CTerminalProgram(std::vector<std::string> arguments, unsigned short columns,
                                   unsigned short rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int master = -1;
    // A new session whose controlling terminal is the slave, with the program as its foreground group.
    pid_ = ::forkpty(&master, nullptr, nullptr, &size);
    // The child only executes the program. If that fails, _exit gives status 127 without running
    // the exit handlers or flushing the buffers copied from the test.
    if (pid_ == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        throw std::system_error(errno, std::generic_category(), "forkpty");
    }
    master_.Reset(master);
}

CTerminalProgram::~CTerminalProgram() {
    if (!ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool CTerminalProgram::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd state{master_.Get(), POLLIN, 0};
    // The check for a passed deadline comes first, as a negative time-out would make poll wait
    // without limit.
    if (left.count() <= 0 || ::poll(&state, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    // The master reads EIO once the program and everything else holding its terminal are gone.
    const ssize_t got = ::read(master_.Get(), chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    output_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

bool CTerminalProgram::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout,
                                     std::size_t offset) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round searches from offset again, so a text split between two reads is still found.
    while (output_.find(text, std::min(offset, output_.size())) == std::string::npos) {
        if (!Fill(deadline)) {
            return false;
        }
    }
    return true;
}

void CTerminalProgram::Type(std::string_view keys) const {
    if (::write(master_.Get(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::system_error(errno, std::generic_category(), "typing at the terminal");
    }
}

void CTerminalProgram::Resize(unsigned short columns, unsigned short rows) const {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    // Both ends share one window size, so setting it on the master changes what the program sees.
    if (::ioctl(master_.Get(), TIOCSWINSZ, &size) != 0) {
        throw std::system_error(errno, std::generic_category(), "TIOCSWINSZ");
    }
}

int CTerminalProgram::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reading on to the end also keeps the program from stalling on a full terminal buffer before
    // it can exit.
    while (Fill(deadline)) {
    }
    if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the process number may be reused, so the destructor must not signal it.
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
