#include "discovery/network_adapters.h"

#include "discovery/network_interfaces.h"
#include "discovery/shared_network_adapters.h"

std::string FormatIPv4Address(std::uint32_t address) {
    return std::to_string(address >> 24U) + '.' + std::to_string((address >> 16U) & 0xFFU) + '.' +
           std::to_string((address >> 8U) & 0xFFU) + '.' + std::to_string(address & 0xFFU);
}

CNetworkAdapters::CNetworkAdapters(std::span<const TInterfaceRecord> interfaces) {
    for (const TInterfaceRecord& record : interfaces) {
        if (record.Kind == EInterfaceKind::Other || !record.IPv4Address) {
            continue;
        }
        // An adapter that is down or has not got its address yet cannot carry a probe: sending to
        // its network would only fail.
        if (!record.Up || *record.IPv4Address == 0) {
            continue;
        }
        const std::uint32_t address = *record.IPv4Address;
        adapters_.push_back({record.Name, FormatIPv4Address(address), FormatIPv4Address(record.IPv4Mask),
                             FormatIPv4Address(address | ~record.IPv4Mask)});
    }
}

const CNetworkAdapters& GetNetworkAdapters() {
    // The one process-wide list; it lives until the process ends.
    static CSharedNetworkAdapters shared([] { return CNetworkAdapters(ReadNetworkInterfaces()); });
    return shared.Get();
}
