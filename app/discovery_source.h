#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where the discovery dialog gets its lines from. The real one probes the networks; tests hand in lines.
class IDiscoverySource {
public:
    virtual ~IDiscoverySource() = default;
    // One discovery run: the lines "IP at MAC xx:xx:xx:xx:xx:xx", each once. Throws on failure.
    virtual std::vector<std::string> Run() = 0;
};

// Makes the source for one opening of the dialog; the dialog owns it until it is destroyed.
using DiscoverySourceFactory = std::function<std::unique_ptr<IDiscoverySource>()>;

// A source that probes every wired and wireless network of the machine (CLantronixDiscovery).
std::unique_ptr<IDiscoverySource> CreateLantronixDiscoverySource();
