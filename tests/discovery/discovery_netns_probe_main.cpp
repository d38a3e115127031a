// Runs one discovery in whatever network namespace it is started in and writes what it found, for the
// namespace tests. With --pause it takes the adapter list, writes "ready" and waits for a line on
// standard input before it probes, so that a test can change the network in between.
//
// Output: "adapter NAME IP MASK BROADCAST" per adapter, "ready", "line TEXT" per interface found,
// then "done", or "error TEXT" and exit status 1.

#include "discovery/lantronix_discovery.h"
#include "discovery/network_adapters.h"

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    const bool pause = argc > 1 && std::string_view(argv[1]) == "--pause";
    try {
        const CNetworkAdapters& adapters = GetNetworkAdapters();
        for (std::size_t index = 0; index < adapters.Count(); ++index) {
            const TNetworkAdapter* adapter = adapters.GetAdapter(index);
            std::cout << "adapter " << adapter->Description << ' ' << adapter->IPAddress << ' '
                      << adapter->SubnetMask << ' ' << adapter->BroadcastAddress << '\n';
        }
        if (pause) {
            std::cout << "ready" << std::endl;
            std::string ignored;
            std::getline(std::cin, ignored);
        }
        CLantronixDiscovery discovery;
        for (const TDiscoveredInterface& unit : discovery.Run()) {
            std::cout << "line " << DiscoveredInterfaceLine(unit) << '\n';
        }
        std::cout << "done" << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cout << "error " << error.what() << std::endl;
        return 1;
    }
}
