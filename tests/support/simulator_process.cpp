/*
 * Starts the simulator and keeps the first line it prints, which must begin with "ready" and
 * carries name=value fields for Field and Port. Stop asks for the end with SIGTERM and leaves the
 * waiting to WaitExit, which collects the result once and keeps it in end_, so both may be called
 * again.
 */
#include "support/simulator_process.h"

#include <csignal>
#include <stdexcept>

namespace {

std::vector<std::string> CommandLine(const std::vector<std::string>& launcher,
                                     const std::vector<std::string>& options) {
    // The launcher's words come first, so it runs the simulator as its argument; with no launcher
    // the simulator itself is arguments[0].
    std::vector<std::string> arguments = launcher;
    arguments.emplace_back(DIDFW_SIM_PATH);
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

} // namespace

CSimulatorProcess::CSimulatorProcess(const std::vector<std::string>& options,
                                     const std::vector<std::string>& launcher)
    : process_(CommandLine(launcher, options)) {
    // A simulator in a fresh network namespace may take a while on a loaded machine.
    readyLine_ = process_.ReadLine(std::chrono::seconds(20)).value_or("");
    // No line at all arrives here as an empty string. Stop runs before the throw because it fills
    // end_.err for the message.
    if (!readyLine_.starts_with("ready")) {
        Stop();
        throw std::runtime_error("didfw-sim did not get ready: '" + readyLine_ + "'; it wrote: " + end_.err);
    }
}

std::string CSimulatorProcess::Field(const std::string& name) const {
    const auto start = readyLine_.find(" " + name + "=");
    if (start == std::string::npos) {
        return {};
    }
    const auto valueStart = start + name.size() + 2;
    const auto end = readyLine_.find(' ', valueStart);
    return readyLine_.substr(valueStart, end == std::string::npos ? std::string::npos : end - valueStart);
}

std::uint16_t CSimulatorProcess::Port(const std::string& name) const {
    const auto address = Field(name);
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

int CSimulatorProcess::Stop() {
    if (!ended_) {
        process_.Signal(SIGTERM);
    }
    return WaitExit(std::chrono::seconds(10));
}

int CSimulatorProcess::WaitExit(std::chrono::milliseconds timeout) {
    if (!ended_) {
        end_ = process_.Finish(timeout);
        ended_ = true;
    }
    return end_.timedOut ? -1 : end_.exitStatus;
}

CProcessResult RunSimulator(const std::vector<std::string>& arguments) {
    return RunProcess(CommandLine({}, arguments));
}
