#pragma once

#include "common/file_descriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// A program started without a shell, its standard input and output on pipes to the test. Killed and
// reaped with the object if it is still running, so no test leaves a process behind.
class CChildProcess {
public:
    explicit CChildProcess(const std::vector<std::string>& arguments) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        CFileDescriptor childInput(input[0]);
        CFileDescriptor childOutput(output[1]);
        toChild_.Reset(input[1]);
        fromChild_.Reset(output[0]);
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::system_error(errno, std::generic_category(), "fork");
        }
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::dup2(childInput.Get(), STDIN_FILENO);
            ::dup2(childOutput.Get(), STDOUT_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~CChildProcess() {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // The next line without its line feed, or nothing at the end of the output or after the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (!Fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // Everything the program still writes until it closes its output, within the time-out.
    std::string ReadAll(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Fill(deadline)) {
        }
        return std::exchange(buffer_, {});
    }

    void WriteLine(const std::string& line) {
        const std::string text = line + '\n';
        if (::write(toChild_.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::system_error(errno, std::generic_category(), "write to the child");
        }
    }

    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit status, or -1 when it ended by a signal.
    int Wait() {
        if (!exitStatus_) {
            int status = 0;
            RetryOnInterrupt([&] { return ::waitpid(pid_, &status, 0); });
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return *exitStatus_;
    }

private:
    // Appends what arrives before the deadline; false at the end of the output or the deadline.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{fromChild_.Get(), POLLIN, 0};
        if (RetryOnInterrupt([&] { return ::poll(&watched, 1, static_cast<int>(left.count())); }) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = RetryOnInterrupt([&] { return ::read(fromChild_.Get(), chunk, sizeof chunk); });
        if (got <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    CFileDescriptor toChild_;
    CFileDescriptor fromChild_;
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    std::string buffer_;
};
