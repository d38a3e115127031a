#pragma once

#include "discovery/discovered_interface.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

// The interfaces a discovery run has found, each once, in the order they came. Each new one costs one hash
// look-up, so a flood of distinct replies does not slow every later one down.
class CDiscoveredInterfaces {
public:
    // Adds the interface unless it is there already (the same address and MAC); true when it was new.
    bool Add(const TDiscoveredInterface& unit);

    const std::vector<TDiscoveredInterface>& Interfaces() const { return interfaces_; }

private:
    struct THash {
        std::size_t operator()(const TDiscoveredInterface& unit) const noexcept;
    };

    std::vector<TDiscoveredInterface> interfaces_;
    std::unordered_set<TDiscoveredInterface, THash> seen_;
};
