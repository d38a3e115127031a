// Any datagram as a discovery reply: an interface comes back exactly for 30 bytes with F7 at byte 3, and its
// line names the sender and the MAC address that bytes 24 to 29 carry, nothing else.
#include "discovery/lantronix_reply.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first four bytes, when there are that many, make the sender's address; the rest is the datagram.
    std::string sender = "192.168.0.1";
    std::span<const std::uint8_t> datagram(data, size);
    if (size >= 4 && (data[0] & 1U) != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{data[0]}, unsigned{data[1]},
                      unsigned{data[2]}, unsigned{data[3]});
        sender = text;
        datagram = datagram.subspan(4);
    }
    const auto unit = ParseLantronixReply(datagram, sender);
    const bool isReply = datagram.size() == 30 && datagram[3] == 0xF7;
    if (unit.has_value() != isReply) {
        std::abort();
    }
    if (!unit) {
        return 0;
    }
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned{datagram[24]},
                  unsigned{datagram[25]}, unsigned{datagram[26]}, unsigned{datagram[27]},
                  unsigned{datagram[28]}, unsigned{datagram[29]});
    if (unit->IPAddress != sender || DiscoveredInterfaceLine(*unit) != sender + " at MAC " + mac) {
        std::abort();
    }
    return 0;
}
