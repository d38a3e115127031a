#pragma once

#include "common/file_descriptor.h"
#include "sim/discovery_reply.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class CExchangeLog;

// The device-server module's discovery answer: a UDP socket on the given address and port that answers the
// exact probe 00 01 00 F6, from that port, to the sender, on a thread of its own. It never sends anything
// unasked, unless told to flood: then, after a probe, the last prober gets another answer every flood
// interval, each with the next MAC address, as a responder that never falls quiet would send.
class CDiscoveryResponder {
public:
    // address is a dotted IPv4 address; port 0 lets the system choose. Throws CException for a malformed
    // address, std::system_error when it cannot be bound.
    CDiscoveryResponder(const std::string& address, std::uint16_t port, const MacAddress& mac,
                        CExchangeLog& log, std::chrono::milliseconds flood = std::chrono::milliseconds(0));
    // Stops the thread and waits for it.
    ~CDiscoveryResponder();
    CDiscoveryResponder(const CDiscoveryResponder&) = delete;
    CDiscoveryResponder& operator=(const CDiscoveryResponder&) = delete;

    // "A.B.C.D:PORT" with the port actually bound.
    const std::string& LocalEndpoint() const { return local_; }

private:
    void Serve();

    CFileDescriptor socket_;
    CFileDescriptor stop_;
    MacAddress mac_;
    CExchangeLog& log_;
    std::chrono::milliseconds flood_;
    std::string local_;
    std::thread thread_;
};
