/*
 * Pins down the bytes of a load packet and how the one-byte replies to it are handled. PacketHex
 * shows a built packet as hex text, so whole packets can be compared without a device. The
 * exchange tests queue replies on a CScriptedDevice, which serves as both the reading and the
 * writing end, and then look at what was sent and at the failure text. Replies must be queued
 * before the send, because the exchange runs to its end inside that one call.
 */
#include "common/exception.h"
#include "loader/load_packet.h"
#include "support/scripted_device.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string PacketHex(std::uint32_t address, std::vector<std::uint8_t> data) {
    const auto packet = BuildLoadPacket(address, data);
    return CScriptedDevice::Hex(packet.bytes.data(), packet.size);
}

// Sends one fixed packet, 53 05 F0 00 31 40 47 on the wire, and turns the outcome into text so
// that success and failure compare alike. The repeat test counts on its seven bytes.
std::string SendAndDescribeFailure(CScriptedDevice& device) {
    const std::uint8_t data[] = {0x31, 0x40};
    try {
        SendLoadPacket(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, 0xF000, data);
    } catch (const CException& error) {
        return error.what();
    }
    return "accepted";
}

} // namespace

TEST(LoadPacketTest, BytesOnTheWire) {
    // The second byte counts what follows it: two address bytes, the data and the checksum, so two
    // data bytes give 5. The last byte fills the sum up to a multiple of 256: 53+05+F0+00+31+40 is
    // 1B9, and 47 makes it 200.
    EXPECT_EQ(PacketHex(0xF000, {0x31, 0x40}), "53 05 F0 00 31 40 47");
    EXPECT_EQ(PacketHex(0xF000, {}), "53 03 F0 00 BA");
    EXPECT_EQ(PacketHex(0x0100, {0xAA, 0xBB, 0xCC}), "53 06 01 00 AA BB CC 75");
    EXPECT_EQ(PacketHex(0x012345, {0xAA, 0xBB}), "53 05 23 45 AA BB DB") << "only 16 address bits travel";
    EXPECT_EQ(PacketHex(0xF000, {0x31, 0x40, 0x00, 0x03}), "53 07 F0 00 31 40 00 03 42");
    EXPECT_EQ(PacketHex(0xF004, {0xB2, 0x40}), "53 05 F0 04 B2 40 C2");

    // The checksum makes every packet sum to 0 modulo 256, also when the sum is already 0.
    const std::vector<std::uint8_t> full(kMaxPacketData, 0xFF);
    const auto packet = BuildLoadPacket(0x0000, full);
    EXPECT_EQ(packet.size, kMaxPacketSize);
    // 2 address bytes, 27 data bytes and the checksum make 30.
    EXPECT_EQ(packet.bytes[1], 30);
    unsigned sum = 0;
    for (std::size_t i = 0; i < packet.size; ++i) {
        sum += packet.bytes[i];
    }
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(PacketHex(0x0000, {0xA9}), "53 04 00 00 A9 00");
}

TEST(LoadPacketTest, RepeatsOnRequestUpToTenTimes) {
    CScriptedDevice tenRepeats;
    for (int i = 0; i < 10; ++i) {
        tenRepeats.Reply("R");
    }
    // Ten requests to repeat are still granted, so the first send and ten repeats lead up to this
    // N.
    tenRepeats.Reply("N");
    EXPECT_EQ(SendAndDescribeFailure(tenRepeats), "accepted");
    EXPECT_EQ(tenRepeats.Written().size(), 11u * 7u) << "the same packet is sent 11 times";
    for (std::size_t send = 0; send < 11; ++send) {
        // Sends and replies alternate in the transcript, so the sends stand at the even indexes.
        EXPECT_EQ(tenRepeats.Transcript()[2 * send], "> 53 05 F0 00 31 40 47");
    }

    CScriptedDevice elevenRepeats;
    for (int i = 0; i < 11; ++i) {
        elevenRepeats.Reply("R");
    }
    // This N is never reached: the eleventh R already ends the attempt.
    elevenRepeats.Reply("N");
    EXPECT_EQ(SendAndDescribeFailure(elevenRepeats), "A packet attempt had too many retries. Giving up.");
    EXPECT_EQ(elevenRepeats.Written().size(), 11u * 7u) << "no twelfth send";
}

TEST(LoadPacketTest, FailuresAndTheirMessages) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::vector<std::optional<std::string>> replies; // nullopt is silence
        const char* expected;
    };
    // The zero byte needs the s suffix: as a plain C string it would end at once and give an empty
    // reply.
    const Row rows[] = {
        {"silence", {std::nullopt}, "No reply loading firmware. Bad. Aborting."},
        {"silence after a repeat", {"R", std::nullopt}, "No reply loading firmware. Bad. Aborting."},
        {"lower-case n", {"n"}, "Reply to firmware load packet not understood. Bad. Aborting."},
        {"anything else", {"K"}, "Reply to firmware load packet not understood. Bad. Aborting."},
        {"zero byte", {"\0"s}, "Reply to firmware load packet not understood. Bad. Aborting."},
    };
    for (const auto& row : rows) {
        CScriptedDevice device;
        for (const auto& reply : row.replies) {
            if (reply) {
                device.Reply(*reply);
            } else {
                device.Silence();
            }
        }
        EXPECT_EQ(SendAndDescribeFailure(device), row.expected) << row.name;
        EXPECT_EQ(device.ReadRequests().front(), "1/5000") << row.name;
    }
}

TEST(LoadPacketTest, EndOfLoadIsTwoBytesWithoutReply) {
    CScriptedDevice device;
    SendEndOfLoad(CScriptedDevice::Write, &device);
    EXPECT_EQ(device.Transcript(), std::vector<std::string>{"> 43 43"});
}
