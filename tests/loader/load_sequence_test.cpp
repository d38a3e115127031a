/*
 * Runs LoadFirmware and GetDeviceFirmwareVersion against a CScriptedDevice and compares what was
 * sent, what was asked for and how the call ended. The replies are queued before the call and
 * handed out in that order, so a test has to script the four replies of the preparation before
 * those to the packets. The transcript marks bytes sent to the device with ">" and bytes received
 * from it with "<". Failures arrive as a CException, which Load turns into its text so that a
 * table row can state it.
 */
#include "common/exception.h"
#include "loader/load_sequence.h"
#include "support/scripted_device.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Transcript = std::vector<std::string>;

// The exchange that comes before the first packet: four commands, each followed by the reply that
// PrepareReplies scripts for it. The two must be changed together, or the comparisons of whole
// transcripts fail.
const Transcript kPreparation = {
    "> 67 73 65 74 4D", "< 4F 4B 21", "> 0D 67 75 66 65 3D 39 39 0D", "< 47", "> 47 4C 44 4E", "< 4B",
    "> 45 4D",          "< 4E",
};

// Returns the device so that the replies to the packets can be chained on. Call it before adding
// those, as replies are used up in order.
CScriptedDevice& PrepareReplies(CScriptedDevice& device) {
    return device.Reply("OK!").Reply("G").Reply("K").Reply("N");
}

// Collects the percentages in the order they are reported. Record is static so that it fits a
// plain function pointer, and gets the log back through the context pointer; the log must
// therefore live until the load has returned.
struct ProgressLog {
    std::vector<int> reports;
    static void Record(void* context, std::int32_t percent) {
        static_cast<ProgressLog*>(context)->reports.push_back(percent);
    }
};

// Runs LoadFirmware and returns the failure's text, or "complete".
std::string Load(CScriptedDevice& device, const std::string& image, ProgressLog* progress = nullptr) {
    std::istringstream stream(image);
    try {
        // Without a log both the callback and its context are null.
        LoadFirmware(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device,
                     progress != nullptr ? ProgressLog::Record : nullptr, progress, stream);
    } catch (const CException& error) {
        // The text is copied into the returned string while the exception still exists.
        return error.what();
    }
    return "complete";
}

// The first list is taken by value and extended, so kPreparation itself stays as it is.
Transcript Concat(Transcript first, const Transcript& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

} // namespace

TEST(LoadFirmwareTest, SRecordExampleExchange) {
    CScriptedDevice device;
    PrepareReplies(device).Reply("N");
    ProgressLog progress;
    ASSERT_EQ(Load(device, "S1060100AABBCCC7\n", &progress), "complete");
    // The count 06 covers two address bytes, three data bytes and the checksum. The last byte
    // makes the whole packet add up to zero in its low byte: 53 to CC give 28B hex, and 8B + 75 =
    // 100. The record's own checksum C7 is not sent.
    EXPECT_EQ(device.Transcript(), Concat(kPreparation, {"> 53 06 01 00 AA BB CC 75", "< 4E", "> 43 43"}));
    // The number before the slash is how many bytes were asked for. There are five reads for five
    // replies, so nothing is read after the closing "CC".
    EXPECT_EQ(device.ReadRequests(), (Transcript{"5/10000", "1/10000", "1/5000", "1/5000", "1/5000"}));
    EXPECT_EQ(progress.reports, (std::vector<int>{0, 100}));
}

TEST(LoadFirmwareTest, LegacyTextExampleExchange) {
    CScriptedDevice device;
    PrepareReplies(device).Reply("N").Reply("N");
    // The second line has no address of its own and goes on after four bytes, at F004.
    ASSERT_EQ(Load(device, "@F000\n31 40 00 03\nB2 40\nq\n"), "complete");
    EXPECT_EQ(device.Transcript(), Concat(kPreparation, {"> 53 07 F0 00 31 40 00 03 42", "< 4E",
                                                         "> 53 05 F0 04 B2 40 C2", "< 4E", "> 43 43"}));
}

TEST(LoadFirmwareTest, SequenceFailures) {
    struct Row {
        const char* name;
        std::vector<std::optional<std::string>> replies; // nullopt is silence
        const char* expected;
        std::size_t writes; // commands sent before the failure
    };
    const auto none = std::nullopt;
    // The replies are those up to the failure, and writes counts the commands sent by then: mode
    // switch, loader start, loader access, erase, packet. In the last row the mode switch reads
    // five of the six bytes, and the 6 left over is taken for the go-ahead.
    const Row rows[] = {
        {"no answer to the mode switch", {none}, "Could not switch to GL Protocol Mode. Aborting.", 1},
        {"no answer to the loader start",
         {"OK", none},
         "Could not start firmware loader on target system. Aborting.",
         2},
        {"lower-case go-ahead",
         {"OK", "g"},
         "Firmware loader on target system did not send correct Go-Ahead code. Aborting.",
         2},
        {"no answer to loader access",
         {"OK", "G", none},
         "Target system firmware loader access attempt failed. Aborting.",
         3},
        {"loader not ready",
         {"OK", "G", "k"},
         "Target system firmware loader is not ready for firmware records. Aborting.",
         3},
        {"no answer to the erase", {"OK", "G", "K", none}, "No reply when erasing main memory. Aborting.", 4},
        {"erase refused",
         {"OK", "G", "K", "R"},
         "Target system - bad reply to Erase Main memory request. Aborting.",
         4},
        {"no answer to a packet",
         {"OK", "G", "K", "N", none},
         "No reply loading firmware. Bad. Aborting.",
         5},
        {"packet answer unknown",
         {"OK", "G", "K", "N", "X"},
         "Reply to firmware load packet not understood. Bad. Aborting.",
         5},
        // Surplus bytes of the mode switch reply are read as the next reply: the sixth byte is not 'G'.
        {"surplus mode switch reply",
         {"123456"},
         "Firmware loader on target system did not send correct Go-Ahead code. Aborting.",
         2},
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
        EXPECT_EQ(Load(device, "S1060100AABBCCC7\n"), row.expected) << row.name;
        std::size_t writes = 0;
        for (const auto& line : device.Transcript()) {
            // Only lines with ">" are commands; the replies in the transcript are not counted.
            writes += line.starts_with(">") ? 1u : 0u;
        }
        EXPECT_EQ(writes, row.writes) << row.name << ": nothing is sent after a failure, not even \"CC\"";
    }
}

TEST(LoadFirmwareTest, ModeSwitchAcceptsAnyReplyOfOneToFiveBytes) {
    // The content of this reply does not matter, only that one comes. Five bytes is the most the
    // mode switch reads; a sixth would be left over for the next step, as the last row of
    // SequenceFailures shows.
    for (const char* reply : {"x", "OK", "\xFF\xFF\xFF\xFF\xFF"}) {
        CScriptedDevice device;
        device.Reply(reply).Reply("G").Reply("K").Reply("N").Reply("N");
        EXPECT_EQ(Load(device, "S1060100AABBCCC7\n"), "complete") << reply;
    }
}

TEST(LoadFirmwareTest, ProgressStartsAtZeroEndsAtHundredAndOnlyChanges) {
    // 300 records of 32 bytes: more lines than percentages.
    std::string image = "S00600004844521B\n";
    // The image has 302 lines with header and termination, so several lines share a percentage and
    // the load must not report it again. Each record holds 16 data bytes, so the addresses run
    // from 0000 to 12B0.
    for (int record = 0; record < 300; ++record) {
        char line[80];
        // The count, the address and the data bytes 00 to 0F (which add up to 78) give the checksum.
        const unsigned address = static_cast<unsigned>(record) * 16;
        // For record 1 at 0010 the sum is 13 + 78 + 10 = 9B hex, which inverted gives 64.
        const unsigned checksum = ~(0x13u + 0x78u + (address >> 8) + (address & 0xFFu)) & 0xFFu;
        std::snprintf(line, sizeof line, "S113%04X000102030405060708090A0B0C0D0E0F%02X\n", address, checksum);
        image += line;
    }
    image += "S9030000FC\n";

    CScriptedDevice device;
    PrepareReplies(device).AcceptEverything();
    ProgressLog progress;
    ASSERT_EQ(Load(device, image, &progress), "complete");
    // Ends the test here if nothing was reported, since front() and back() must not be called on
    // an empty vector.
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_EQ(progress.reports.front(), 0);
    EXPECT_EQ(progress.reports.back(), 100);
    // From 0 to 100 there are 101 different values.
    EXPECT_LE(progress.reports.size(), 101u);
    for (std::size_t i = 1; i < progress.reports.size(); ++i) {
        EXPECT_GT(progress.reports[i], progress.reports[i - 1]);
    }

    CScriptedDevice silentProgress;
    PrepareReplies(silentProgress).AcceptEverything();
    EXPECT_EQ(Load(silentProgress, image), "complete") << "a null progress callback loads the same";
    EXPECT_EQ(silentProgress.Written(), device.Written());
}

TEST(LoadFirmwareTest, StreamIsLeftAtItsStart) {
    CScriptedDevice device;
    PrepareReplies(device).Reply("N");
    std::istringstream stream("S1060100AABBCCC7\n");
    LoadFirmware(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, nullptr, nullptr, stream);
    // tellg() gives -1 on a stream in a failed state, so the 0 shows that the stream can be read
    // again as well as where it stands.
    EXPECT_EQ(stream.tellg(), 0);
}

TEST(GetDeviceFirmwareVersionTest, Exchange) {
    CScriptedDevice device;
    // The first three characters are skipped; then come three pairs of hex digits, 03, 04 and 00,
    // and the last four characters are ignored.
    device.Reply("OK").Reply("gif030400xxxx");
    std::array<std::uint8_t, 3> version{};
    EXPECT_TRUE(
        GetDeviceFirmwareVersion(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, version));
    EXPECT_EQ(version, (std::array<std::uint8_t, 3>{3, 4, 0}));
    EXPECT_EQ(device.Transcript(), (Transcript{"> 67 73 65 74 4D", "< 4F 4B", "> 67 69 66 65 0D",
                                               "< 67 69 66 30 33 30 34 30 30 78 78 78 78"}));
    EXPECT_EQ(device.ReadRequests(), (Transcript{"5/10000", "13/10000"}));
}

TEST(GetDeviceFirmwareVersionTest, ReplyParsing) {
    struct Row {
        const char* name;
        const char* reply;
        std::array<std::uint8_t, 3> expected; // starting from {7, 7, 7}
        bool complete;                        // all three components came from the reply
    };
    // Parsing stops at the first pair that is not two hex digits. In "abc03zz00" the 00 after the
    // bad pair is not used, and in "abc03040" the single 0 at the end does not count as a value.
    const Row rows[] = {
        {"upper and lower case", "abc0A0b0C", {10, 11, 12}, true},
        {"surplus ignored", "abc030400ZZZZ", {3, 4, 0}, true},
        {"bad build pair", "abc0304zz", {3, 4, 7}, false},
        {"bad minor pair stops", "abc03zz00", {3, 7, 7}, false},
        {"short reply", "abc0304", {3, 4, 7}, false},
        {"build cut after its first digit", "abc03040", {3, 4, 7}, false},
        {"reply too short for any", "abc", {7, 7, 7}, false},
        {"one byte", "a", {7, 7, 7}, false},
    };
    for (const auto& row : rows) {
        CScriptedDevice device;
        device.Reply("OK").Reply(row.reply);
        // No reply here contains a 7, so a 7 that is left shows a component that was not written.
        std::array<std::uint8_t, 3> version{7, 7, 7};
        EXPECT_EQ(GetDeviceFirmwareVersion(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device,
                                           version),
                  row.complete)
            << row.name;
        EXPECT_EQ(version, row.expected) << row.name;
    }
}

// Silence is an exception, unlike a reply that is too short or malformed, for which the function
// returns false and keeps what it could read.
TEST(GetDeviceFirmwareVersionTest, Failures) {
    std::array<std::uint8_t, 3> version{};
    CScriptedDevice silent;
    silent.Silence();
    try {
        static_cast<void>(GetDeviceFirmwareVersion(CScriptedDevice::Read, &silent, CScriptedDevice::Write,
                                                   &silent, version));
        ADD_FAILURE() << "no reply must fail";
    } catch (const CException& error) {
        EXPECT_STREQ(error.what(), "Could not switch to GL Protocol Mode. Aborting.");
    }

    CScriptedDevice noVersion;
    // The mode switch is answered this time, so the failure must come from the second step and
    // have its own message.
    noVersion.Reply("OK").Silence();
    try {
        static_cast<void>(GetDeviceFirmwareVersion(CScriptedDevice::Read, &noVersion, CScriptedDevice::Write,
                                                   &noVersion, version));
        ADD_FAILURE() << "no version reply must fail";
    } catch (const CException& error) {
        EXPECT_STREQ(error.what(), "Could not get firmware version. Aborting.");
    }
}
