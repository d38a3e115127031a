#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

using MacAddress = std::array<std::uint8_t, 6>;

// The UDP port on which the device-server module listens for the discovery probe.
constexpr std::uint16_t kDiscoveryPort = 30718;

// True only for the exact 4-byte probe 00 01 00 F6.
bool IsDiscoveryProbe(std::span<const std::uint8_t> datagram);

// The module's 30-byte answer: byte 3 F7, the MAC address at bytes 24 to 29, zeros elsewhere.
std::array<std::uint8_t, 30> BuildDiscoveryReply(const MacAddress& mac);

// Six two-digit hexadecimal bytes separated by ':' or '-'; nothing for any other text.
std::optional<MacAddress> ParseMacAddress(std::string_view text);
