#pragma once

#include "discovery/discovered_interfaces.h"
#include "discovery/lantronix_reply.h"
#include "discovery/udp_rx_list.h"
#include "discovery/udp_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The probe error: a send failed, most often because a directly cabled adapter lost its link.
inline constexpr const char* kDeviceProbeError =
    "Error during device probe. Looks like the ethernet\r\nAdaptor was shut down. This normally means the "
    "DUT\r\nwas directly connected to the PC, instead of going\r\nthrough an Ethernet switch between PC and "
    "DUT.";

// Without an answer, the probe is sent this many times to every address.
inline constexpr int kProbeRounds = 5;

// Where and how the discovery probes. The defaults are those of the real modules; tests on loopback
// give the port of their own responder, which must then answer from that port.
struct TLantronixDiscoverySettings {
    std::uint16_t ProbePort = kLantronixDiscoveryPort;
    // How long a probe round waits for a first answer, and how long collection goes on after the
    // last datagram.
    std::chrono::milliseconds Wait{500};
};

// However much keeps arriving, a run ends this long after it began at the latest: the five probe rounds
// and as long again for collecting (5 s with the default wait of 500 ms).
constexpr std::chrono::milliseconds DiscoveryRunLimit(const TLantronixDiscoverySettings& settings) {
    return 2 * kProbeRounds * settings.Wait;
}

// Finds Ethernet DALI interfaces: probes 00 01 00 F6 to UDP port 30718 at each broadcast address and
// collects the 30-byte replies (byte 3 F7) as interfaces, each with its address and MAC. Owns its UDP
// socket, listener thread and receive queue for its whole life; the thread ends before the queue goes.
class CLantronixDiscovery {
public:
    // Called on the caller's thread with each new interface as soon as it is found.
    using InterfaceHandler = std::function<void(const TDiscoveredInterface& unit)>;

    // Opens the socket and starts its listener. Throws std::system_error when the socket cannot be made.
    CLantronixDiscovery();
    explicit CLantronixDiscovery(TLantronixDiscoverySettings settings);
    ~CLantronixDiscovery();
    CLantronixDiscovery(const CLantronixDiscovery&) = delete;
    CLantronixDiscovery& operator=(const CLantronixDiscovery&) = delete;

    // One discovery run over the broadcast addresses of GetNetworkAdapters(). Returns each interface once,
    // in order of arrival, within DiscoveryRunLimit whatever arrives. Throws CException (the probe error,
    // the adapter list error).
    std::vector<TDiscoveredInterface> Run(const InterfaceHandler& onFound = {});

    // The same over the given broadcast addresses. An address that is no dotted IPv4 address throws
    // std::invalid_argument when its turn to be probed comes.
    std::vector<TDiscoveredInterface> Run(const std::vector<std::string>& broadcastAddresses,
                                          const InterfaceHandler& onFound = {});

    // The local UDP port the probes go out from and the replies come back to.
    std::uint16_t LocalPort() const { return FUDPServer.LocalPort(); }

private:
    // The listener thread's handler: queues a datagram from the probe port while a run collects.
    void UDPServerRead(std::span<const std::uint8_t> data, const std::string& peerIP, std::uint16_t peerPort);
    void SendProbes(const std::vector<std::string>& broadcastAddresses);
    // Drains the queue into found, telling onFound of each new interface.
    void Collect(CDiscoveredInterfaces& found, const InterfaceHandler& onFound);

    TLantronixDiscoverySettings settings_;
    // Declared before the server, so that the server and its thread are gone before these are.
    CUDPRxList FRxList;
    std::atomic<bool> FCollecting{false};
    CUDPServer FUDPServer;
};
