#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs didfw-sim as a child process: waits for its ready line, and stops it (SIGTERM) when the test is done.
class CSimProcess {
public:
    CSimProcess() = default;
    ~CSimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;

    // Starts the program with the arguments; stderr goes to errorFile. Returns the ready line, or nothing
    // when the program exits or prints nothing within 10 s.
    // launcher, when given, runs the program (such as "ip netns exec NAME").
    std::optional<std::string> Start(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& errorFile,
                                     const std::vector<std::string>& launcher = {}) {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2");
        }
        std::vector<std::string> all = launcher;
        all.push_back(DIDFW_SIM_PROGRAM);
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeEnds[1], STDOUT_FILENO);
            const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(errors, STDERR_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipeEnds[1]);
        output_ = pipeEnds[0];
        return ReadLine(std::chrono::seconds(10));
    }

    // The value after "key=" in the ready line.
    static std::string Field(const std::string& readyLine, const std::string& key) {
        const auto at = readyLine.find(" " + key + "=");
        if (at == std::string::npos) {
            return {};
        }
        const auto start = at + key.size() + 2;
        return readyLine.substr(start, readyLine.find(' ', start) - start);
    }
    static std::uint16_t Port(const std::string& endpoint) {
        return static_cast<std::uint16_t>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1)));
    }

    // Sends SIGTERM and waits for the exit; returns the exit status (-1 when it had to be killed).
    int Stop() {
        ::kill(pid_, SIGTERM);
        return WaitExit(std::chrono::seconds(10));
    }

    // Waits for the program to end by itself; -1 on time-out (it is then killed).
    int WaitExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            ::usleep(10000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd polled{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char character = 0;
            if (::read(output_, &character, 1) != 1) {
                return std::nullopt;
            }
            if (character == '\n') {
                return line;
            }
            line += character;
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

// Runs a program to its end and returns its exit status and standard output.
inline int RunProgram(const std::vector<std::string>& arguments, std::string& output) {
    std::vector<std::string> all{DIDFW_SIM_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string command;
    for (const auto& argument : all) {
        command += "'" + argument + "' ";
    }
    command += "2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    output.clear();
    char buffer[512];
    while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
