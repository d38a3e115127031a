/*
 * Runs a program with its three standard streams on pipes and gathers what it prints, under a time
 * limit. The constructor makes its preparations and then forks. From there ReadLine, WaitForOutput
 * and Finish go through Fill, the one place that reads the pipes; it appends to end_, while taken_
 * marks how much standard output ReadLine has handed out. Finish closes the pipes, reaps the
 * process and sets ended_; without that the destructor kills the child's process group and reaps
 * the child itself.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pthread.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

struct CPipe {
    CFileDescriptor read;
    CFileDescriptor write;
};

CPipe MakePipe() {
    int ends[2];
    // O_CLOEXEC keeps these descriptors out of the started program, which gets only the dup2
    // copies. If it inherited the write end of its own input, it would never see that input end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    return {CFileDescriptor(ends[0]), CFileDescriptor(ends[1])};
}

// The program's path: a name without '/' is looked up in PATH, as a shell would.
std::string ProgramPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.find('/') != std::string::npos || path == nullptr) {
        return name;
    }
    std::string_view folders(path);
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::string candidate = std::string(folders.substr(0, end)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        // With "/usr/bin:/bin" the first turn removes 9 characters, folder and colon, and leaves
        // "/bin"; the last folder has no colon and empties the view.
        folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
    }
    // Not found: the bare name goes to execve, and when that fails the child exits with 127.
    return name;
}

std::chrono::milliseconds Left(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

} // namespace

CChildProcess::CChildProcess(const std::vector<std::string>& arguments, const TOptions& options) {
    CPipe input = MakePipe();
    CPipe output = MakePipe();
    CPipe error = MakePipe();
    in_ = std::move(input.write);
    out_ = std::move(output.read);
    err_ = std::move(error.read);

    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // An entry that the options name is not inherited: it is added below with its new value,
        // or stays out when the option holds none. This avoids two entries of one name.
        if (options.environment.count(text.substr(0, text.find('='))) == 0) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            environment.push_back(name + "=" + *value);
        }
    }
    const std::string program = ProgramPath(arguments.at(0));
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        // Pointers are taken only now that the list is complete, since a further push_back could
        // move the strings they point into.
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
        ::dup2(input.read.Get(), STDIN_FILENO);
        ::dup2(output.write.Get(), STDOUT_FILENO);
        ::dup2(error.write.Get(), STDERR_FILENO);
        // Groups go first and the user last: after setuid to an ordinary user the process may no
        // longer change its groups. Status 126 tells a failure here from 127, a program that could
        // not be started.
        if (options.group && (::setgroups(0, nullptr) != 0 || ::setgid(*options.group) != 0)) {
            ::_exit(126);
        }
        if (options.user && ::setuid(*options.user) != 0) {
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Also from this side, so that the group exists before any kill of it.
    ::setpgid(pid_, pid_);
}

CChildProcess::~CChildProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        RetryOnInterrupt([&] { return ::waitpid(pid_, &status, 0); });
    }
}

// Reaches the started process alone, unlike a time-out, which kills the whole group.
void CChildProcess::Signal(int signal) const {
    ::kill(pid_, signal);
}

void CChildProcess::Write(std::string_view text) {
    // A program that has closed its input would end the test program with SIGPIPE: the signal is held
    // back on this thread while writing, and taken off again when the write failed with EPIPE.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int failure = 0;
    while (!text.empty() && failure == 0) {
        const ssize_t written =
            RetryOnInterrupt([&] { return ::write(in_.Get(), text.data(), text.size()); });
        if (written <= 0) {
            failure = errno;
        } else {
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    if (failure == EPIPE) {
        // The zero time-out takes the pending signal without waiting; left pending, it would
        // strike once the old mask is back.
        const timespec now{0, 0};
        ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failure != 0) {
        throw std::system_error(failure, std::generic_category(), "write to the child");
    }
}

std::optional<std::string> CChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = end_.out.find('\n', taken_); end != std::string::npos) {
            std::string line = end_.out.substr(taken_, end - taken_);
            taken_ = end + 1;
            return line;
        }
        // A line begun but not ended stays in end_.out, so a later ReadLine or Finish still gets
        // it.
        if (!Fill(deadline)) {
            return std::nullopt;
        }
    }
}

bool CChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                                  bool fromError) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string& collected = fromError ? end_.err : end_.out;
    // taken_ does not move here, so ReadLine can still return the text found. Standard output is
    // searched only past the lines already handed out, error output from its start.
    while (collected.find(text, fromError ? 0 : taken_) == std::string::npos) {
        if (!Fill(deadline)) {
            return false;
        }
    }
    return true;
}

bool CChildProcess::Fill(std::chrono::steady_clock::time_point deadline) {
    const auto left = Left(deadline);
    if ((!out_ && !err_) || left.count() <= 0) {
        return false;
    }
    pollfd watched[2] = {{out_.Get(), POLLIN, 0}, {err_.Get(), POLLIN, 0}};
    if (RetryOnInterrupt([&] { return ::poll(watched, 2, static_cast<int>(left.count())); }) <= 0) {
        return false;
    }
    for (int index = 0; index < 2; ++index) {
        CFileDescriptor& stream = index == 0 ? out_ : err_;
        // A hang-up is answered by reading too, so that text still in the pipe is fetched; the
        // stream is closed only when read gives nothing more.
        if (stream && (watched[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char chunk[4096];
            const ssize_t got = RetryOnInterrupt([&] { return ::read(stream.Get(), chunk, sizeof chunk); });
            if (got <= 0) {
                stream.Reset();
            } else {
                (index == 0 ? end_.out : end_.err).append(chunk, static_cast<std::size_t>(got));
            }
        }
    }
    return true;
}

// The input stays open during the reading loop. For a program that reads its input to the end,
// CloseInput therefore has to come first, as in RunProcess, or only the time-out ends it.
CProcessResult CChildProcess::Finish(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_ || err_) {
        if (Left(deadline).count() <= 0) {
            end_.timedOut = true;
            ::kill(-pid_, SIGKILL);
            break;
        }
        Fill(deadline);
    }
    in_.Reset();
    out_.Reset();
    err_.Reset();
    int status = 0;
    if (!ended_) {
        // The test may have closed the streams early: the wait keeps the same deadline.
        while (!end_.timedOut && ::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Left(deadline).count() <= 0) {
                end_.timedOut = true;
                ::kill(-pid_, SIGKILL);
                break;
            }
            ::usleep(10000);
        }
        if (end_.timedOut) {
            RetryOnInterrupt([&] { return ::waitpid(pid_, &status, 0); });
        }
        ended_ = true;
        end_.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        end_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    CProcessResult result = end_;
    // Lines handed out by ReadLine are cut from the copy alone; end_ keeps its text, so taken_
    // still fits it.
    result.out.erase(0, taken_);
    return result;
}

CProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& input,
                          std::chrono::milliseconds timeout, const CChildProcess::TOptions& options) {
    CChildProcess child(arguments, options);
    if (!input.empty()) {
        try {
            child.Write(input);
        } catch (const std::system_error&) {
            // The program did not read all of it; its status and output tell the test what happened.
        }
    }
    child.CloseInput();
    return child.Finish(timeout);
}
