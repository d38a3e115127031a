#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One wired or wireless adapter with an IPv4 address, as dotted texts.
struct TNetworkAdapter {
    std::string Description;
    std::string IPAddress;
    std::string SubnetMask;
    std::string BroadcastAddress; // address OR NOT mask

    bool operator==(const TNetworkAdapter&) const = default;
};

// What kind of link an interface is. Only Ethernet and wireless adapters can reach a DALI interface.
enum class EInterfaceKind { Ethernet, Wireless, Other };

// One network interface as the operating system lists it, before any filtering. Addresses are 32-bit
// values in host order (10.1.2.3 is 0x0A010203).
struct TInterfaceRecord {
    std::string Name;
    EInterfaceKind Kind = EInterfaceKind::Other;
    bool Up = false;                          // administratively up
    std::optional<std::uint32_t> IPv4Address; // the interface's first IPv4 address, if it has one
    std::uint32_t IPv4Mask = 0;               // the mask of that address
};

// The machine's wired and wireless adapters with their first IPv4 address, in the system's order.
class CNetworkAdapters {
public:
    std::size_t Count() const { return adapters_.size(); }
    // index must be below Count().
    const TNetworkAdapter* GetAdapter(std::size_t index) const { return &adapters_.at(index); }

    explicit CNetworkAdapters(std::vector<TNetworkAdapter> adapters) : adapters_(std::move(adapters)) {}

    // Keeps, in the given order, the Ethernet and wireless interfaces that are up and have an IPv4
    // address other than 0.0.0.0; the interface name becomes the description.
    explicit CNetworkAdapters(std::span<const TInterfaceRecord> interfaces);

private:
    std::vector<TNetworkAdapter> adapters_;
};

// Dotted decimal text of a host-order IPv4 address: 0x0A010203 gives "10.1.2.3".
std::string FormatIPv4Address(std::uint32_t address);

// The process-wide list, built on the first call and kept until the process ends. A failed build
// (CException "Getting adaptor information failed.") is tried again on the next call.
const CNetworkAdapters& GetNetworkAdapters();
