#pragma once

#include "discovery/discovered_interface.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The UDP port on which Lantronix modules take the probe and from which they answer.
inline constexpr std::uint16_t kLantronixDiscoveryPort = 30718;

// The discovery probe: 00 01 00 F6.
inline constexpr std::array<std::uint8_t, 4> kLantronixProbe{0x00, 0x01, 0x00, 0xF6};

// The interface a reply from senderIP names: that address, with the MAC from bytes 24 to 29. Nothing when
// the datagram is no reply: not exactly 30 bytes, or byte 3 not F7.
std::optional<TDiscoveredInterface> ParseLantronixReply(std::span<const std::uint8_t> data,
                                                        std::string_view senderIP);
