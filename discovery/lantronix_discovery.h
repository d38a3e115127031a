#pragma once

#include <string>
#include <vector>

// Finds Ethernet DALI interfaces: probes 00 01 00 F6 to UDP port 30718 at each broadcast address and
// collects the 30-byte replies (byte 3 F7) as lines "IP at MAC xx:xx:xx:xx:xx:xx". Owns its UDP socket,
// listener thread and receive queue for its whole life; the thread ends before the queue goes.
class CLantronixDiscovery {
public:
    CLantronixDiscovery();
    ~CLantronixDiscovery();
    CLantronixDiscovery(const CLantronixDiscovery&) = delete;
    CLantronixDiscovery& operator=(const CLantronixDiscovery&) = delete;

    // One discovery run over the broadcast addresses of GetNetworkAdapters(). Returns each line once,
    // in order of arrival. Throws CException (the probe error, the adapter list error).
    std::vector<std::string> Run();

    // The same over the given broadcast addresses.
    std::vector<std::string> Run(const std::vector<std::string>& broadcastAddresses);
};
