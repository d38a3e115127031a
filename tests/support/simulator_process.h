#pragma once

// didfw-sim run for a test: starts it with the given options, waits for its ready line, and stops it
// (SIGTERM, then waits) when the object goes. The build gives the program's path as DIDFW_SIM_PATH.

#include "support/child_process.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CSimulatorProcess {
public:
    // launcher, when given, runs the simulator (such as "ip netns exec NAME"). Throws, with what the
    // simulator wrote to standard error, when no ready line comes.
    explicit CSimulatorProcess(const std::vector<std::string>& options,
                               const std::vector<std::string>& launcher = {});
    ~CSimulatorProcess() { Stop(); }
    CSimulatorProcess(const CSimulatorProcess&) = delete;
    CSimulatorProcess& operator=(const CSimulatorProcess&) = delete;

    // "ready tcp=127.0.0.1:PORT pty=PATH discovery=0.0.0.0:30718 ..."
    const std::string& ReadyLine() const { return readyLine_; }
    // The value after "name=" in the ready line, empty when it is not there.
    std::string Field(const std::string& name) const;
    // The port of an address field ("tcp", "discovery").
    std::uint16_t Port(const std::string& name) const;
    std::string TcpPort() const { return std::to_string(Port("tcp")); }
    std::string PtyPath() const { return Field("pty"); }

    // Stops the simulator; returns its exit status (-1 when it ended by a signal or had to be killed).
    int Stop();
    // Waits for the simulator to end by itself (after --once, say); -1 when it does not within the
    // time-out (it is then killed) or ended by a signal.
    int WaitExit(std::chrono::milliseconds timeout);
    // What the simulator wrote to standard error; complete once it has ended.
    const std::string& Errors() const { return end_.err; }

private:
    CChildProcess process_;
    std::string readyLine_;
    bool ended_ = false;
    CProcessResult end_;
};

// Runs didfw-sim to its end (its verify command, a refused command line) and collects its output.
CProcessResult RunSimulator(const std::vector<std::string>& arguments);
