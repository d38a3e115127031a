#pragma once

#include "sim/exchange_log.h"
#include "sim/sim_device.h"
#include "sim/sim_options.h"
#include "sim/stop_signal.h"

#include <iosfwd>
#include <memory>
#include <string>

class CDiscoveryResponder;
class CPtyPort;
class CTcpListener;

// The whole simulated DID: the device, its TCP server and/or pseudo-terminal port and its discovery answer.
// Serves one connection at a time, one after another.
class CSimServer {
public:
    // Opens every listener the options ask for. Throws CException or std::system_error.
    explicit CSimServer(const SSimOptions& options);
    ~CSimServer();

    // "ready tcp=A.B.C.D:PORT pty=LINK discovery=A.B.C.D:PORT", with only the parts that are on.
    std::string ReadyLine() const;

    // Serves until SIGINT or SIGTERM (or after one connection with --once); notes each connection's end on
    // diagnostics. Returns the exit status.
    int Run(std::ostream& diagnostics);

private:
    void Serve(int descriptor, const std::string& peer, bool serial, std::ostream& diagnostics);

    SSimOptions options_;
    CStopSignal stop_;
    CExchangeLog log_;
    CSimDevice device_;
    std::unique_ptr<CTcpListener> tcp_;
    std::unique_ptr<CPtyPort> pty_;
    std::unique_ptr<CDiscoveryResponder> discovery_;
    std::uint64_t connections_ = 0;
};
