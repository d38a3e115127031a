#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One wired or wireless adapter with an IPv4 address, as dotted texts.
struct TNetworkAdapter {
    std::string Description;
    std::string IPAddress;
    std::string SubnetMask;
    std::string BroadcastAddress; // address OR NOT mask
};

// The machine's wired and wireless adapters with their first IPv4 address, in the system's order.
class CNetworkAdapters {
public:
    std::size_t Count() const { return adapters_.size(); }
    // index must be below Count().
    const TNetworkAdapter* GetAdapter(std::size_t index) const { return &adapters_.at(index); }

    explicit CNetworkAdapters(std::vector<TNetworkAdapter> adapters) : adapters_(std::move(adapters)) {}

private:
    std::vector<TNetworkAdapter> adapters_;
};

// The process-wide list, built on the first call and kept until the process ends. A failed build
// (CException "Getting adaptor information failed.") is tried again on the next call.
const CNetworkAdapters& GetNetworkAdapters();
