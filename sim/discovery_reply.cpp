/*
 * Recognizes the discovery probe, builds the fixed-layout answer to it and turns a MAC address
 * from text into the bytes that the answer carries.
 */
#include "sim/discovery_reply.h"

#include <algorithm>

namespace {

int HexValue(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

bool IsDiscoveryProbe(std::span<const std::uint8_t> datagram) {
    constexpr std::array<std::uint8_t, 4> kProbe{0x00, 0x01, 0x00, 0xF6};
    // The four-iterator form compares lengths too, so a longer datagram that merely starts with
    // the probe is refused.
    return std::equal(datagram.begin(), datagram.end(), kProbe.begin(), kProbe.end());
}

std::array<std::uint8_t, 30> BuildDiscoveryReply(const MacAddress& mac) {
    std::array<std::uint8_t, 30> reply{};
    reply[3] = 0xF7;
    std::copy(mac.begin(), mac.end(), reply.begin() + 24);
    return reply;
}

std::optional<MacAddress> ParseMacAddress(std::string_view text) {
    // Six pairs and five separators make 17 characters; this check keeps every index below in
    // range.
    if (text.size() != 17) {
        return std::nullopt;
    }
    MacAddress mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Pair i starts at i * 3, with its separator just before it: pair 2 is at 6 and 7, its
        // separator at 5. Each separator is checked alone, so ':' and '-' may be mixed.
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') {
            return std::nullopt;
        }
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}
