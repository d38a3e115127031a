#pragma once

#include <string_view>

// What the IP address and port fields must hold before an IP run may use them.

// True for a dotted IPv4 address: four numbers from 0 to 255 without leading zeros, such as 192.168.1.50.
bool IsIPv4AddressText(std::string_view text);

// True for a TCP port: a number from 1 to 65535 without leading zeros.
bool IsPortText(std::string_view text);
