#pragma once

#include "common/file_descriptor.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// A didfw-sim run for one test: serves TCP on 127.0.0.1 at a port the system picks, and a pseudo-terminal
// when asked, and is stopped when the object goes.
class CSimulatorProcess {
public:
    // extra: further options such as "--version", "3.4.1". The simulator's output goes to outputFile.
    CSimulatorProcess(const std::string& simulator, const std::string& outputFile,
                      std::vector<std::string> extra) {
        std::vector<std::string> arguments{simulator, "--tcp", "127.0.0.1:0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        CFileDescriptor output(open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!output) {
            throw std::system_error(errno, std::generic_category(), "open " + outputFile);
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(output.Get(), STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid_ < 0) {
            throw std::system_error(errno, std::generic_category(), "fork");
        }
        for (int attempt = 0; attempt < 1000 && readyLine_.empty(); ++attempt) {
            std::ifstream file(outputFile);
            std::string line;
            if (std::getline(file, line) && !file.eof()) {
                readyLine_ = line;
            } else {
                usleep(10000);
            }
        }
        if (readyLine_.rfind("ready", 0) != 0) {
            throw std::runtime_error("didfw-sim did not start: " + readyLine_);
        }
    }

    ~CSimulatorProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    CSimulatorProcess(const CSimulatorProcess&) = delete;
    CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

    // The TCP port from the ready line ("ready tcp=127.0.0.1:PORT ...").
    std::string TcpPort() const { return Field("tcp=").substr(Field("tcp=").rfind(':') + 1); }
    // The pseudo-terminal's link from the ready line.
    std::string PtyLink() const { return Field("pty="); }

private:
    std::string Field(const std::string& key) const {
        const auto start = readyLine_.find(key);
        if (start == std::string::npos) {
            return {};
        }
        const auto from = start + key.size();
        return readyLine_.substr(from, readyLine_.find(' ', from) - from);
    }

    pid_t pid_ = -1;
    std::string readyLine_;
};
