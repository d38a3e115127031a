/*
 * Checks how a discovery reply is parsed and how the resulting interfaces are printed and ordered,
 * without any socket. Hand-built datagrams go through ParseLantronixReply, and each result is
 * compared both by field and by its DiscoveredInterfaceLine. The sorting test takes those same
 * lines as the reference that ListedBefore has to match.
 */
#include "discovery/lantronix_reply.h"
#include "support/discovered_interface_print.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The filler is 0x55 rather than zero, so a MAC read from the wrong offset shows up in the line.
// Sizes that cut the layout short are allowed: with 29 bytes only five MAC bytes fit, at 24 to 28,
// and the sixth is dropped.
std::vector<std::uint8_t> Reply(std::size_t size, std::uint8_t type, std::vector<std::uint8_t> mac) {
    std::vector<std::uint8_t> data(size, 0x55);
    if (size > 3) {
        data[3] = type;
    }
    for (std::size_t index = 0; index < mac.size() && 24 + index < size; ++index) {
        data[24 + index] = mac[index];
    }
    return data;
}

TEST(LantronixReplyTest, OnlyThirtyByteRepliesOfTypeF7NameAnInterface) {
    const std::vector<std::uint8_t> mac = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
        const char* sender;
        std::optional<std::string> expectedLine;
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
        const std::optional<TDiscoveredInterface> unit = ParseLantronixReply(row.data, row.sender);
        // Stops the test on a mismatch, because expectedLine is dereferenced below and must hold a
        // value whenever unit does.
        ASSERT_EQ(unit.has_value(), row.expectedLine.has_value()) << row.name;
        if (unit) {
            EXPECT_EQ(unit->IPAddress, row.sender) << row.name;
            // Skipping 24 of 30 bytes leaves exactly the six MAC bytes; a different length would
            // also compare unequal.
            EXPECT_TRUE(std::ranges::equal(unit->MACAddress, std::span(row.data).subspan(24))) << row.name;
            EXPECT_EQ(DiscoveredInterfaceLine(*unit), *row.expectedLine) << row.name;
        }
    }
}

TEST(DiscoveredInterfaceTest, TheMacIsTwoLowerCaseDigitsABytePerField) {
    EXPECT_EQ(MacAddressText({0x00, 0x20, 0x4A, 0x0A, 0xBC, 0xFF}), "00:20:4a:0a:bc:ff");
    EXPECT_EQ(MacAddressText({}), "00:00:00:00:00:00");
}

// Interfaces sort as their lines do as text, the order both windows and didfw discover list them in.
TEST(DiscoveredInterfaceTest, InterfacesSortAsTheirLinesDo) {
    const std::vector<TDiscoveredInterface> units = {
        {"192.168.1.50", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"10.0.0.70", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}},
        {"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x0B}},
        {"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0xA0}},
        {"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x02}},
        {"10.0.0.10", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"10.0.0.1", {0xFF, 0x20, 0x4A, 0x00, 0x00, 0x01}},
        {"9.255.255.255", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}},
    };
    std::vector<TDiscoveredInterface> sorted = units;
    std::ranges::sort(sorted, ListedBefore);
    std::vector<std::string> lines;
    std::ranges::transform(units, std::back_inserter(lines), DiscoveredInterfaceLine);
    std::ranges::sort(lines);
    std::vector<std::string> sortedLines;
    std::ranges::transform(sorted, std::back_inserter(sortedLines), DiscoveredInterfaceLine);
    EXPECT_EQ(sortedLines, lines);
    // The address decides before the MAC, so this entry leads despite its ff.
    EXPECT_EQ(sortedLines.front(), "10.0.0.1 at MAC ff:20:4a:00:00:01");
    EXPECT_EQ(sortedLines.back(), "9.255.255.255 at MAC 00:00:00:00:00:00");
}

} // namespace
