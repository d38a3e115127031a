#include "discovery/discovered_interface.h"

#include <tuple>

bool ListedBefore(const TDiscoveredInterface& first, const TDiscoveredInterface& second) {
    // The same as comparing the lines, without making them: a dotted address holds nothing that sorts below
    // the blank after it, and two-digit hexadecimal fields sort as their bytes do.
    return std::tie(first.IPAddress, first.MACAddress) < std::tie(second.IPAddress, second.MACAddress);
}

std::string MacAddressText(const TMacAddress& mac) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(3 * mac.size() - 1);
    for (const std::uint8_t byte : mac) {
        if (!text.empty()) {
            text += ':';
        }
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string DiscoveredInterfaceLine(const TDiscoveredInterface& unit) {
    return unit.IPAddress + " at MAC " + MacAddressText(unit.MACAddress);
}
