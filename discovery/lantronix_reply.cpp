/*
 * Checks a datagram's size and type byte, then formats the sender and the last six bytes as one
 * line.
 */
#include "discovery/lantronix_reply.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kReplySize = 30;
constexpr std::size_t kTypeOffset = 3;
constexpr std::uint8_t kReplyType = 0xF7;
constexpr std::size_t kMacOffset = 24;

} // namespace

std::optional<std::string> FormatLantronixReply(std::span<const std::uint8_t> data,
                                                std::string_view senderIP) {
    // The size is tested first, which keeps byte 3 and the MAC bytes 24 to 29 within the data.
    if (data.size() != kReplySize || data[kTypeOffset] != kReplyType) {
        return std::nullopt;
    }
    const std::string sender(senderIP);
    const auto mac = data.subspan(kMacOffset);
    // " at MAC " and six two-digit fields with their colons add 25 characters, plus the terminator.
    std::string line(sender.size() + 26, '\0');
    const int length = std::snprintf(line.data(), line.size(), "%s at MAC %02x:%02x:%02x:%02x:%02x:%02x",
                                     sender.c_str(), unsigned{mac[0]}, unsigned{mac[1]}, unsigned{mac[2]},
                                     unsigned{mac[3]}, unsigned{mac[4]}, unsigned{mac[5]});
    line.resize(static_cast<std::size_t>(std::max(length, 0)));
    return line;
}
