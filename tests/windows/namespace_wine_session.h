#pragma once

// A Wine session that lives entirely inside one network namespace made by the test. In Wine the sockets of a
// Windows program are made by the Wine server and the adapter list comes from a driver process that the
// session starts, so running only the program with "ip netns exec" is not enough: a server started outside
// would give it the machine's own network. The session therefore has a prefix of its own, which no other
// test shares, its server and its services are started inside the namespace, and before any program runs
// every process of the prefix is checked to be in the namespace. One test at a time uses the prefix (a lock
// next to it); the session ends with the object.

#include "common/file_descriptor.h"
#include "support/child_process.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

class CNamespaceWineSession {
public:
    // prefix: the Wine prefix for namespace tests (made on first use); wineRun: scripts/wine-run.
    CNamespaceWineSession(std::string namespaceName, std::filesystem::path prefix,
                          std::filesystem::path wineRun)
        : namespace_(std::move(namespaceName)), prefix_(std::move(prefix)), wineRun_(std::move(wineRun)) {
        std::filesystem::create_directories(prefix_.parent_path());
        lock_.Reset(::open((prefix_.string() + ".netns-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock_ || ::flock(lock_.Get(), LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock " + prefix_.string());
        }
        // A server of this prefix left from an earlier run would serve from wherever it was started.
        EndServer();
        // Makes the prefix if needed (its making ends with its server), then starts a server that stays and
        // the services with it, all inside the namespace. Their output goes nowhere: they outlive this call
        // and would hold its pipes open.
        const std::string start =
            "{ [ -f \"$WINEPREFIX/system.reg\" ] || { \"$0\" cmd /c exit; wineserver -w; }; "
            "wineserver -p60 && \"$0\" cmd /c exit; } >/dev/null 2>&1 </dev/null";
        const CProcessResult started =
            RunProcess({"ip", "netns", "exec", namespace_, "sh", "-c", start, wineRun_.string()}, {},
                       std::chrono::minutes(3), Options());
        if (started.exitStatus != 0) {
            throw std::runtime_error("Wine did not start in namespace " + namespace_);
        }
        VerifyInsideNamespace();
    }
    ~CNamespaceWineSession() { EndServer(); }
    CNamespaceWineSession(const CNamespaceWineSession&) = delete;
    CNamespaceWineSession& operator=(const CNamespaceWineSession&) = delete;

    // The command line that runs the Windows program with the arguments inside the namespace.
    std::vector<std::string> Command(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"ip",       "netns",           "exec",
                                         namespace_, wineRun_.string(), program.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }
    CChildProcess::TOptions Options() const {
        CChildProcess::TOptions options;
        options.environment["WINEPREFIX"] = prefix_.string();
        options.environment["WINEDEBUG"] = "-all";
        return options;
    }
    CProcessResult Run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        return RunProcess(Command(program, arguments), {}, timeout, Options());
    }

private:
    void EndServer() const {
        RunProcess({"wineserver", "-k"}, {}, std::chrono::seconds(30), Options());
        RunProcess({"wineserver", "-w"}, {}, std::chrono::seconds(30), Options());
    }

    // Every running Wine process of this prefix (the server, the services, the drivers) must be in the
    // namespace; one outside would let a discovery broadcast on the machine's own network.
    void VerifyInsideNamespace() const {
        struct stat target {};
        if (::stat(("/run/netns/" + namespace_).c_str(), &target) != 0) {
            throw std::runtime_error("namespace " + namespace_ + " is gone");
        }
        const std::string marker = "WINEPREFIX=" + prefix_.string();
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::ifstream environment(entry.path() / "environ", std::ios::binary);
            const std::string variables((std::istreambuf_iterator<char>(environment)),
                                        std::istreambuf_iterator<char>());
            if (variables.find(marker + '\0') == std::string::npos) {
                continue;
            }
            // Wine's own programs only (wine64, its preloader, wineserver64): a shell or a test run that
            // merely has the variable set is no part of the session.
            std::error_code unreadable;
            const auto executable = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
            if (unreadable || executable.filename().string().rfind("wine", 0) != 0) {
                continue;
            }
            struct stat network {};
            if (::stat((entry.path() / "ns" / "net").c_str(), &network) != 0) {
                continue; // it has just ended
            }
            if (network.st_ino != target.st_ino || network.st_dev != target.st_dev) {
                std::ifstream commandLine(entry.path() / "cmdline");
                std::string program;
                std::getline(commandLine, program, '\0');
                throw std::runtime_error("process " + pid + " (" + program +
                                         ") of the Wine prefix runs outside namespace " + namespace_);
            }
            ++found;
        }
        if (found == 0) {
            throw std::runtime_error("no Wine server runs for " + prefix_.string());
        }
    }

    std::string namespace_;
    std::filesystem::path prefix_;
    std::filesystem::path wineRun_;
    CFileDescriptor lock_;
};
