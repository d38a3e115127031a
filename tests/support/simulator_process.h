#pragma once

// Runs didfw-sim as a child process for a test: starts it with the given options, waits for its ready
// line and stops it (SIGTERM, then waits) when the object goes. The test target passes the program's
// path as DIDFW_SIM_PATH.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class CSimulatorProcess {
public:
    explicit CSimulatorProcess(std::vector<std::string> options, std::string program = DIDFW_SIM_PATH) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (error != 0) {
            ::close(output[0]);
            throw std::runtime_error("cannot start " + program);
        }
        readyLine_ = ReadLine(output[0], std::chrono::seconds(10));
        ::close(output[0]);
        if (readyLine_.rfind("ready", 0) != 0) {
            Stop();
            throw std::runtime_error("didfw-sim did not get ready: '" + readyLine_ + "'");
        }
    }

    ~CSimulatorProcess() { Stop(); }
    CSimulatorProcess(const CSimulatorProcess&) = delete;
    CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

    // "tcp=127.0.0.1:PORT" gives PORT, and so on for "pty=" and "discovery=".
    std::string Field(const std::string& name) const {
        const auto start = readyLine_.find(" " + name + "=");
        if (start == std::string::npos) {
            return {};
        }
        const auto valueStart = start + name.size() + 2;
        const auto end = readyLine_.find(' ', valueStart);
        return readyLine_.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart);
    }
    std::string TcpPort() const {
        const auto address = Field("tcp");
        return address.substr(address.rfind(':') + 1);
    }
    std::string PtyPath() const { return Field("pty"); }

    // Stops the simulator; returns its exit status (or -1 when it was killed by a signal other than ours).
    int Stop() {
        if (pid_ <= 0) {
            return status_;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    static std::string ReadLine(int descriptor, std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wait{descriptor, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
                return line;
            }
            char c = 0;
            if (::read(descriptor, &c, 1) != 1 || c == '\n') {
                return line;
            }
            line += c;
        }
    }

    pid_t pid_ = -1;
    int status_ = -1;
    std::string readyLine_;
};
