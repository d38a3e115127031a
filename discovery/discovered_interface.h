#pragma once

#include <array>
#include <cstdint>
#include <string>

// A module's MAC address, first byte first, as its reply carries it.
using TMacAddress = std::array<std::uint8_t, 6>;

// One Ethernet DALI interface that answered a discovery probe.
struct TDiscoveredInterface {
    std::string IPAddress; // the reply's sender, dotted decimal: the address to connect to
    TMacAddress MACAddress{};

    // Two replies name one interface when address and MAC agree; another module at the same address (an
    // address taken twice) is another interface.
    bool operator==(const TDiscoveredInterface&) const = default;
};

// The order interfaces are listed in, by didfw and by the discovery dialog: that of their lines as text.
// True when first's line sorts before second's.
bool ListedBefore(const TDiscoveredInterface& first, const TDiscoveredInterface& second);

// "0a:1b:2c:3d:4e:5f": each byte as two lower-case hexadecimal digits, colons between.
std::string MacAddressText(const TMacAddress& mac);

// The line an interface is listed with: "IP at MAC xx:xx:xx:xx:xx:xx", such as
// "10.0.0.7 at MAC 0a:1b:2c:3d:4e:5f".
std::string DiscoveredInterfaceLine(const TDiscoveredInterface& unit);
