#include "discovery/discovered_interfaces.h"

#include <functional>
#include <string>

std::size_t CDiscoveredInterfaces::THash::operator()(const TDiscoveredInterface& unit) const noexcept {
    std::uint64_t mac = 0;
    for (const std::uint8_t byte : unit.MACAddress) {
        mac = (mac << 8) | byte;
    }
    const std::size_t address = std::hash<std::string>{}(unit.IPAddress);
    return address ^
           (std::hash<std::uint64_t>{}(mac) + 0x9e3779b97f4a7c15ULL + (address << 6) + (address >> 2));
}

bool CDiscoveredInterfaces::Add(const TDiscoveredInterface& unit) {
    if (!seen_.insert(unit).second) {
        return false;
    }
    interfaces_.push_back(unit);
    return true;
}
