#include "discovery/lantronix_reply.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t kReplySize = 30;
constexpr std::size_t kTypeOffset = 3;
constexpr std::uint8_t kReplyType = 0xF7;
constexpr std::size_t kMacOffset = 24;

} // namespace

std::optional<TDiscoveredInterface> ParseLantronixReply(std::span<const std::uint8_t> data,
                                                        std::string_view senderIP) {
    if (data.size() != kReplySize || data[kTypeOffset] != kReplyType) {
        return std::nullopt;
    }
    TDiscoveredInterface unit{std::string(senderIP), {}};
    std::ranges::copy(data.subspan(kMacOffset, unit.MACAddress.size()), unit.MACAddress.begin());
    return unit;
}
