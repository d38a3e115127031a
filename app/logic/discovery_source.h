#pragma once

#include "discovery/discovered_interface.h"

#include <functional>
#include <memory>
#include <vector>

// Where the discovery dialog gets its interfaces from. The real one probes the networks; tests hand in
// interfaces.
class IDiscoverySource {
public:
    virtual ~IDiscoverySource() = default;
    // One discovery run: the interfaces that answered, each once. Throws on failure.
    virtual std::vector<TDiscoveredInterface> Run() = 0;
};

// Makes the source for one opening of the dialog; the dialog owns it until it is destroyed.
using DiscoverySourceFactory = std::function<std::unique_ptr<IDiscoverySource>()>;

// A source that probes every wired and wireless network of the machine (CLantronixDiscovery).
std::unique_ptr<IDiscoverySource> CreateLantronixDiscoverySource();
