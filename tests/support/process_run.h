/*
 * Spawns the program with pipes as its standard streams, hands it the input, then polls output and
 * error together, so neither pipe can fill up while the other is waited for. The loop ends when
 * both streams are closed or the deadline passes; after that the child is reaped and its status
 * translated.
 */
#pragma once

// Runs a program to its end for a test and collects its exit status, standard output and standard error.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct CProcessResult {
    int exitStatus = -1; // -1 when killed by a signal (also after the time-out)
    std::string out;
    std::string err;
};

inline CProcessResult RunProcess(std::vector<std::string> arguments, const std::string& input = {},
                                 std::chrono::seconds timeout = std::chrono::seconds(60)) {
    int in[2];
    int out[2];
    int err[2];
    // Close-on-exec keeps the child from inheriting the test's ends: with a copy of in[1] it would
    // never read end of file on its own input. The copies made by dup2 below don't carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The pointers refer to the strings in arguments, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so arguments[0] has to be a path. It returns the error
    // number instead of setting errno.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The child's ends are closed here as well, because out[0] and err[0] give no end of file
    // while this process still holds a write end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start " + arguments.front());
    }
    if (!input.empty()) {
        [[maybe_unused]] const auto written = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);

    CProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // What was read so far is kept; the kill shows up below as an end by signal, hence
        // exitStatus -1.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(streams, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left reports POLLHUP without POLLIN, and the read then
            // returns 0.
            if (streams[i].fd >= 0 && (streams[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                const auto count = ::read(streams[i].fd, buffer, sizeof buffer);
                if (count <= 0) {
                    ::close(streams[i].fd);
                    // poll skips negative descriptors, and the clean-up after the loop does not
                    // close this one again.
                    streams[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
    }
    for (auto& stream : streams) {
        if (stream.fd >= 0) {
            ::close(stream.fd);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
