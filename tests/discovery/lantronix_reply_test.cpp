/*
 * Checks which datagrams FormatLantronixReply turns into a device line and which give nothing.
 * Reply() builds datagrams from a size, a type byte and a MAC, and a table runs them, along with
 * an empty datagram and the probe itself, against the exact text or std::nullopt.
 */
#include "discovery/lantronix_reply.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::uint8_t> Reply(std::size_t size, std::uint8_t type, std::vector<std::uint8_t> mac) {
    // The 0x55 filler makes a MAC read at a wrong offset show up as 55 in the line.
    std::vector<std::uint8_t> data(size, 0x55);
    if (size > 3) {
        data[3] = type;
    }
    // The MAC fills bytes 24 to 29, the end of a 30-byte reply; at size 29 its last byte is
    // dropped instead of written past the end.
    for (std::size_t index = 0; index < mac.size() && 24 + index < size; ++index) {
        data[24 + index] = mac[index];
    }
    return data;
}

TEST(LantronixReplyTest, OnlyThirtyByteRepliesOfTypeF7MakeALine) {
    const std::vector<std::uint8_t> mac = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* sender;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"valid reply", Reply(30, 0xF7, mac), "10.0.0.7", "10.0.0.7 at MAC 0a:1b:2c:3d:4e:5f"},
        {"high MAC bytes in lower case", Reply(30, 0xF7, {0xFF, 0x00, 0x80, 0xAB, 0xCD, 0xEF}),
         "192.168.1.50", "192.168.1.50 at MAC ff:00:80:ab:cd:ef"},
        {"longest sender", Reply(30, 0xF7, mac), "255.255.255.255",
         "255.255.255.255 at MAC 0a:1b:2c:3d:4e:5f"},
        {"one byte short", Reply(29, 0xF7, mac), "10.0.0.7", std::nullopt},
        {"one byte long", Reply(31, 0xF7, mac), "10.0.0.7", std::nullopt},
        {"probe type instead of reply type", Reply(30, 0xF6, mac), "10.0.0.7", std::nullopt},
        {"type zero", Reply(30, 0x00, mac), "10.0.0.7", std::nullopt},
        {"empty datagram", {}, "10.0.0.7", std::nullopt},
        {"the probe itself", {kLantronixProbe.begin(), kLantronixProbe.end()}, "10.0.0.7", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FormatLantronixReply(row.data, row.sender), row.expected) << row.name;
    }
}

} // namespace
