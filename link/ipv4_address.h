#pragma once

#include <optional>
#include <string_view>

// The texts of a device's IPv4 address and TCP port, as every front end checks them before a connection.

// True for a dotted IPv4 address: four numbers from 0 to 255 without leading zeros, such as 192.168.1.50.
bool IsIPv4AddressText(std::string_view text);

// For a well-formed address that no single device can have, what it is instead: "it stands for this
// computer" (0.0.0.0, which Linux connects to the local machine), "it is the broadcast address"
// (255.255.255.255), "it is a multicast address" (224.0.0.0 to 239.255.255.255). Nothing for any other.
std::optional<std::string_view> NoDeviceAddressReason(std::string_view address);

// True for a TCP port: a number from 1 to 65535 without leading zeros.
bool IsTcpPortText(std::string_view text);
