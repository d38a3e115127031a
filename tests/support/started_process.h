#pragma once

// A program started for a test that goes on while the test acts on it: sends it signals at chosen points,
// closes the reading end of its output as a "| head" that has quit would, then collects its end. Standard
// output and error come back on pipes; the environment can be changed and, for root, the user switched.
// A program still running when the object goes, or after the time-out, is killed with its process group.

#include "common/file_descriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <map>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

struct CStartedProcessEnd {
    int exitStatus = -1; // -1 when it ended by a signal (or was killed after the time-out)
    int signal = 0;      // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string out;
    std::string err;
};

class CStartedProcess {
public:
    struct TOptions {
        // NAME to a value, or to nothing to remove NAME from the environment.
        std::map<std::string, std::optional<std::string>> environment;
        std::optional<uid_t> user; // switch to this user and group (needs root)
        std::optional<gid_t> group;
    };

    explicit CStartedProcess(const std::vector<std::string>& arguments, const TOptions& options = {}) {
        int output[2];
        int error[2];
        if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        out_.Reset(output[0]);
        err_.Reset(error[0]);
        const CFileDescriptor childOutput(output[1]);
        const CFileDescriptor childError(error[1]);

        // Everything the child needs is made before fork: after it only async-signal-safe calls.
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text(*entry);
            if (options.environment.count(text.substr(0, text.find('='))) == 0) {
                environment.push_back(text);
            }
        }
        for (const auto& [name, value] : options.environment) {
            if (value) {
                environment.push_back(name + "=" + *value);
            }
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::system_error(errno, std::generic_category(), "fork");
        }
        if (pid_ == 0) {
            // A group of its own, so that a time-out also ends what it started (xvfb-run's display).
            ::setpgid(0, 0);
            ::dup2(childOutput.Get(), STDOUT_FILENO);
            ::dup2(childError.Get(), STDERR_FILENO);
            if (options.group && (::setgroups(0, nullptr) != 0 || ::setgid(*options.group) != 0)) {
                ::_exit(126);
            }
            if (options.user && ::setuid(*options.user) != 0) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        // Also from this side, so that the group exists before any kill of it.
        ::setpgid(pid_, pid_);
    }

    ~CStartedProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(-pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    CStartedProcess(const CStartedProcess&) = delete;
    CStartedProcess& operator=(const CStartedProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }

    // Reads standard output (or error) until what was read holds text; false after the time-out.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout, bool fromError = false) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string& collected = fromError ? end_.err : end_.out;
        while (collected.find(text) == std::string::npos) {
            if (!Fill(fromError ? err_ : out_, collected, deadline)) {
                return false;
            }
        }
        return true;
    }

    // Closes the test's end of standard output or error: from now on the program's writes there fail.
    void CloseOutput() { out_.Reset(); }
    void CloseError() { err_.Reset(); }

    // Waits for the program to end, collecting what it still writes; kills it after the time-out.
    CStartedProcessEnd Finish(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd watched[2] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}};
            if (!out_ && !err_) {
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                end_.timedOut = true;
                ::kill(-pid_, SIGKILL);
                break;
            }
            if (::poll(watched, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
                break;
            }
            for (int index = 0; index < 2; ++index) {
                CFileDescriptor& stream = index == 0 ? out_ : err_;
                if (stream && (watched[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                    char chunk[4096];
                    const ssize_t got = ::read(stream.Get(), chunk, sizeof chunk);
                    if (got <= 0) {
                        stream.Reset();
                    } else {
                        (index == 0 ? end_.out : end_.err).append(chunk, static_cast<std::size_t>(got));
                    }
                }
            }
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
        }
        ended_ = true;
        end_.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return end_;
    }

private:
    static bool Fill(CFileDescriptor& stream, std::string& collected,
                     std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!stream || left.count() <= 0) {
            return false;
        }
        pollfd watched{stream.Get(), POLLIN, 0};
        if (RetryOnInterrupt([&] { return ::poll(&watched, 1, static_cast<int>(left.count())); }) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = RetryOnInterrupt([&] { return ::read(stream.Get(), chunk, sizeof chunk); });
        if (got <= 0) {
            stream.Reset();
            return false;
        }
        collected.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    CFileDescriptor out_;
    CFileDescriptor err_;
    pid_t pid_ = -1;
    bool ended_ = false;
    CStartedProcessEnd end_;
};

// Waits until the file (a simulator's --log, say) holds what the predicate looks for; false after the
// time-out.
inline bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& holds,
                        std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string content;
        if (const CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); file) {
            char chunk[4096];
            for (ssize_t got; (got = ::read(file.Get(), chunk, sizeof chunk)) > 0;) {
                content.append(chunk, static_cast<std::size_t>(got));
            }
        }
        if (holds(content)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        ::usleep(10000);
    }
}

// How many lines of a simulator's --log record bytes received that start with the given hex bytes
// ("53" counts load packets, "45 4D" the erase).
inline std::size_t ReceivedCount(const std::string& log, const std::string& startHex) {
    std::size_t count = 0;
    for (std::size_t at = log.find(" in " + startHex); at != std::string::npos;
         at = log.find(" in " + startHex, at + 1)) {
        ++count;
    }
    return count;
}
