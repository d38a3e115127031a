#pragma once

// A program run by a test without a shell: its standard input, output and error are pipes to the test.
// The test can write to it, read its output line by line or wait for a text, send it signals, close its
// output as a "| head" that has quit would, and collect its end. The environment can be changed and, for
// root, the user switched. A program still running when the object goes, or after the time-out of
// Finish, is killed with its process group, so no test leaves a process behind.

#include "common/file_descriptor.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct CProcessResult {
    int exitStatus = -1; // -1 when it ended by a signal (or was killed after the time-out)
    int signal = 0;      // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string out; // what the test has not taken with ReadLine
    std::string err;
};

class CChildProcess {
public:
    struct TOptions {
        // NAME to a value, or to nothing to remove NAME from the environment.
        std::map<std::string, std::optional<std::string>> environment;
        std::optional<uid_t> user; // switch to this user and group (needs root)
        std::optional<gid_t> group;
    };

    // arguments[0] is looked up in PATH when it holds no '/'.
    explicit CChildProcess(const std::vector<std::string>& arguments, const TOptions& options = {});
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;

    // Writes to standard input; throws when the program no longer reads it.
    void Write(std::string_view text);
    // The program reads end of file from here on.
    void CloseInput() { in_.Reset(); }

    // The next line of standard output without its line feed, or nothing at the end of the output or
    // after the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads until what standard output (or error) has given holds text; false after the time-out.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout, bool fromError = false);

    // Closes the test's end of standard output or error: from now on the program's writes there fail.
    void CloseOutput() { out_.Reset(); }
    void CloseError() { err_.Reset(); }

    // Waits for the program to end, collecting what it still writes; kills it after the time-out.
    CProcessResult Finish(std::chrono::milliseconds timeout);

private:
    // Appends what one read of a ready stream gives; false at the deadline or once both streams ended.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    CFileDescriptor in_;
    CFileDescriptor out_;
    CFileDescriptor err_;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::size_t taken_ = 0; // how much of end_.out ReadLine has handed out
    CProcessResult end_;
};

// Runs a program to its end with the given standard input and collects its status and output; a run
// longer than the time-out is killed (exitStatus -1, timedOut).
CProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const CChildProcess::TOptions& options = {});
