/*
 * Feeds firmware images, written out as strings, to ReadImagePlan, CheckImage and LoadFirmware and
 * checks the packets, the summary or the refusal that comes back. Sealed, HexPairs and Spaced
 * build the images, S-records as well as legacy text with @ address lines, and Packets turns a
 * plan into text that a table row can state. Where a load must be refused, it runs against a
 * CScriptedDevice whose Written() has to stay empty: the whole image is checked before the first
 * command goes out. The table tests give a row its own stream and device, so one row cannot affect
 * the next.
 */
#include "loader/image_error.h"
#include "loader/image_plan.h"
#include "loader/image_summary.h"
#include "loader/load_sequence.h"
#include "support/scripted_device.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The packets an image gives, as "ADDR: HEX" lines with the 16 address bits that travel.
std::vector<std::string> Packets(const std::string& image, const CImageCheckOptions& options = {}) {
    std::istringstream stream(image);
    const CImagePlan plan = ReadImagePlan(stream, options);
    std::vector<std::string> packets;
    for (const auto& packet : plan.packets) {
        // Four digits, the colon and the closing null take six bytes. The blank is added even when
        // the packet has no data, so an empty packet reads "0100: " with a blank at its end.
        char address[8];
        std::snprintf(address, sizeof address, "%04X:", packet.address);
        packets.push_back(address + (" " + CScriptedDevice::Hex(packet.data.data(), packet.length)));
    }
    return packets;
}

// Makes count bytes of test data that rise by one from first, as hex digits without blanks, the
// way an S-record holds them. The mask wraps the value after FF, which keeps every byte at two
// digits however large first is.
std::string HexPairs(int count, int first = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", (first + i) & 0xFF);
        text += pair;
    }
    return text;
}

// The same bytes as HexPairs gives, but with blanks between them and none at either end. That is
// both a legacy data line and the form in which Packets shows data, so rows use it for the image
// and for the expected result. Spaced(5, 27) gives "1B 1C 1D 1E 1F".
std::string Spaced(int count, int first = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", i == 0 ? "" : " ", (first + i) & 0xFF);
        text += pair;
    }
    return text;
}

// An S-record with its checksum appended: "S1060100AABBCC" gives "S1060100AABBCCC7".
std::string Sealed(const std::string& record) {
    // The sum starts at the count, after the S and the type digit, and takes in address and data.
    // The count in the record must already include the checksum byte that is still to be added.
    // For S1060100AABBCC the bytes add up to 238 hex; the low byte 38 inverted is C7.
    unsigned sum = 0;
    for (std::size_t at = 2; at + 1 < record.size(); at += 2) {
        sum += static_cast<unsigned>(std::stoul(record.substr(at, 2), nullptr, 16));
    }
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", ~sum & 0xFFu);
    return record + checksum;
}

// Loads the image into a device that accepts everything; the error the load ends with, or nothing when it
// loaded. Either way the bytes the device received are left in written.
std::optional<CImageError> LoadError(const std::string& image, std::vector<std::uint8_t>& written) {
    CScriptedDevice device;
    // The replies to the four commands before the first packet. They are set up so that an image
    // taken by mistake would really be loaded and leave its bytes in written, where the caller's
    // check finds them.
    device.Reply("OK!").Reply("G").Reply("K").Reply("N").AcceptEverything();
    std::istringstream stream(image);
    std::optional<CImageError> error;
    try {
        // Only CImageError counts as a refusal of the image. Any other exception leaves this
        // function and fails the test that called it.
        LoadFirmware(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, nullptr, nullptr,
                     stream);
    } catch (const CImageError& refused) {
        error = refused;
    }
    written = device.Written();
    return error;
}

} // namespace

// Covers how data records are cut into packets of at most 27 data bytes, and which records give no
// packet: the header S0 and the termination S9 are read but add nothing. S9 does not end the
// image, since a data record after it still loads.
TEST(ImageCheckTest, SRecordRecordsAsPackets) {
    struct Row {
        const char* name;
        std::string image;
        std::vector<std::string> packets;
    };
    // The count byte covers address, data and checksum: 23 hex is 35, that is 2 + 32 + 1. Those 32
    // bytes become a packet of 27 at 0000 and one of 5 at 001B, as 27 is 1B hex. Four bytes at
    // FFFC fill FFFC to FFFF and are the last that fit. A data record without data still gives a
    // packet, an empty one.
    const Row rows[] = {
        {"header and termination around data",
         "S00600004844521B\n" + Sealed("S1040200AA") + "\nS9030000FC\n",
         {"0200: AA"}},
        {"lower-case digits", "S1060100aabbccc7\n", {"0100: AA BB CC"}},
        {"no data", "S1030100FB\n" + Sealed("S1040200AA") + "\n", {"0100: ", "0200: AA"}},
        {"data ending at FFFF", Sealed("S107FFFC01020304") + "\n", {"FFFC: 01 02 03 04"}},
        {"24-bit address ending at FFFF", Sealed("S20600FFFEAABB") + "\n", {"FFFE: AA BB"}},
        {"32-bit address ending at FFFF", Sealed("S3070000FFFEAABB") + "\n", {"FFFE: AA BB"}},
        {"records after S9 still load", "S9030000FC\n" + Sealed("S1040200AA") + "\n", {"0200: AA"}},
        {"empty lines skipped, CR LF and CR endings",
         Sealed("S1040200AA") + "\r\n\r\n\r" + Sealed("S1040300BB") + "\r",
         {"0200: AA", "0300: BB"}},
        {"characters after the checksum", Sealed("S1040200AA") + "  \n", {"0200: AA"}},
        {"27 bytes is one packet", Sealed("S11E0000" + HexPairs(27)) + "\n", {"0000: " + Spaced(27)}},
        {"32 bytes are split",
         Sealed("S1230000" + HexPairs(32)) + "\n",
         {"0000: " + Spaced(27), "001B: " + Spaced(5, 27)}},
        {"54 bytes make two full packets",
         Sealed("S1390100" + HexPairs(54)) + "\n",
         {"0100: " + Spaced(27), "011B: " + Spaced(27, 27)}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Packets(row.image), row.packets) << row.name;
    }
}

// Legacy text gives an address only in its @ lines, so the reader has to carry the address from
// one data line to the next. These rows show how it moves on and where the text ends.
TEST(ImageCheckTest, LegacyTextLinesAsPackets) {
    struct Row {
        const char* name;
        std::string image;
        std::vector<std::string> packets;
    };
    // Sixteen bytes at F000 move the next line to F010, while a line of blanks gives an empty
    // packet and moves nothing. With 28 tokens the last one, 1B, goes into a packet of its own at
    // 0100 + 1B = 011B. After a byte at FFFF the image may go on only because a new @ line sets
    // the address.
    const Row rows[] = {
        {"consecutive lines continue",
         "@F000\n" + Spaced(16) + "\n" + Spaced(2, 16) + "\nq\n",
         {"F000: " + Spaced(16), "F010: " + Spaced(2, 16)}},
        {"second address line moves", "@F000\n01\n@1000\n02\nq\n", {"F000: 01", "1000: 02"}},
        {"line of blanks is an empty packet", "@F000\n   \n01\nq\n", {"F000: ", "F000: 01"}},
        {"data ending at FFFF", "@FFFE\n01 02\nq\n", {"FFFE: 01 02"}},
        {"address line after FFFF starts again", "@FFFF\n01\n@0000\n02\nq\n", {"FFFF: 01", "0000: 02"}},
        {"one digit, lower case", "@F000\n3f 1 a\nq\n", {"F000: 3F 01 0A"}},
        {"tab separates", "@F000\n31\t40\nq\n", {"F000: 31 40"}},
        {"lines after q are not read", "@F000\n01\nq\nnot hex at all\n", {"F000: 01"}},
        {"address with 0x and blanks", "@ 0xF000 \n01\nq\n", {"F000: 01"}},
        {"28 tokens are split", "@0100\n" + Spaced(28) + "\nq\n", {"0100: " + Spaced(27), "011B: 1B"}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Packets(row.image), row.packets) << row.name;
    }
}

// For a user whose images rely on it, data above FFFF can be loaded as a load packet carries them: at
// the low 16 bits of their address. Data that would then run past FFFF into 0000 are still refused.
TEST(ImageCheckTest, TruncatedAddressesLoadAtTheirLow16Bits) {
    struct Row {
        const char* name;
        std::string image;
        std::vector<std::string> packets;
    };
    // Only the low 16 bits are kept: 012345 becomes 2345, and 00010000 becomes 0000. Data may fill
    // up to the end of a 64 KB block, so 16 bytes at 1FFF0 load at FFF0 to FFFF. The record at
    // 012345 is refused without the option, as DataAboveFFFFAreRefusedBeforeAnythingIsSent shows.
    const Row rows[] = {
        {"24-bit address", "S206012345AABB2B\n", {"2345: AA BB"}},
        {"24-bit address ending at 1FFFF", Sealed("S20601FFFEAABB") + "\n", {"FFFE: AA BB"}},
        {"32-bit address", Sealed("S30700010000AABB") + "\n", {"0000: AA BB"}},
        {"legacy address line", "@10000\n01\nq\n", {"0000: 01"}},
        {"legacy lines up to 1FFFF", "@1FFF0\n" + Spaced(16) + "\nq\n", {"FFF0: " + Spaced(16)}},
    };
    const CImageCheckOptions truncating{.truncateAddresses = true};
    for (const auto& row : rows) {
        EXPECT_EQ(Packets(row.image, truncating), row.packets) << row.name;
    }

    // Four bytes at 1FFFE would need FFFE to 10001. In the legacy image the first line ends
    // exactly at 1FFFF, and the single byte after it would come to lie at 0000. Keeping the low
    // bits must not hide either case.
    const std::string wrapping[] = {
        Sealed("S20801FFFE01020304") + "\n",
        "@1FFF0\n" + Spaced(16) + "\n01\nq\n",
    };
    for (const std::string& image : wrapping) {
        std::istringstream stream(image);
        try {
            // The plan is of no interest here, only the exception. ADD_FAILURE does not end the
            // test, so the second image is tried even if the first is taken.
            ReadImagePlan(stream, truncating);
            ADD_FAILURE() << image << ": data that wrap round to 0000 were taken";
        } catch (const CImageError& error) {
            EXPECT_NE(std::string(error.what()).find("would run past FFFF"), std::string::npos)
                << error.what();
        }
    }
}

// For a user who knows the file: records with wrong or missing checksums load as they stand, and the summary
// still names each of them.
TEST(ImageCheckTest, IgnoredChecksumsLoadAsTheyStand) {
    const std::string image = "S1060100AABBCC00\nS1040200AA\n" + Sealed("S1040300BB") + "\nS9030000FF\n";
    const CImageCheckOptions ignoring{.ignoreChecksums = true};
    EXPECT_EQ(Packets(image, ignoring), (std::vector<std::string>{"0100: AA BB CC", "0200: AA", "0300: BB"}));

    // Packets has read a stream of its own, so the check needs a fresh one on the same text.
    std::istringstream stream(image);
    const CImageSummary summary = CheckImage(stream, ignoring);
    ASSERT_EQ(summary.checksumFaults.size(), 3U);
    EXPECT_EQ(summary.checksumFaults[0].line, 1);
    EXPECT_EQ(summary.checksumFaults[0].stored, 0x00U);
    EXPECT_EQ(summary.checksumFaults[0].computed, 0xC7U);
    EXPECT_EQ(summary.checksumFaults[1].line, 2);
    EXPECT_FALSE(summary.checksumFaults[1].stored);
    EXPECT_EQ(summary.checksumFaults[2].line, 4);
    EXPECT_EQ(summary.checksumFaults[2].stored, 0xFFU);
    EXPECT_EQ(summary.checksumFaults[2].computed, 0xFCU);

    // Without the option the same image is refused, and the error carries every fault.
    std::istringstream again(image);
    // Caught as CChecksumError because Faults() is needed. The message describes the first fault
    // and only counts the others, which is why three faults read as "2 more lines".
    try {
        CheckImage(again);
        ADD_FAILURE() << "a damaged image was taken";
    } catch (const CChecksumError& error) {
        EXPECT_EQ(error.Faults().size(), 3U);
        EXPECT_NE(std::string(error.what()).find("2 more lines have a wrong checksum"), std::string::npos)
            << error.what();
    }
}

TEST(ImageCheckTest, TextEncodingsAreDecoded) {
    // The three bytes in front are the UTF-8 byte order mark. If they were kept, the image would
    // not begin with S and its format would not be recognised.
    const std::string utf8 = "\xEF\xBB\xBF" + Sealed("S1040200AA") + "\n";
    EXPECT_EQ(Packets(utf8), std::vector<std::string>{"0200: AA"});

    std::string utf16le = "\xFF\xFE";
    std::string utf16be = "\xFE\xFF";
    // All characters here are ASCII, so each UTF-16 unit is the character and a zero byte: the
    // character comes first in little-endian, the zero in big-endian. The zero is appended as a
    // char, because appending the literal "\0" as a string would add nothing.
    for (char c : std::string("@F000\r\n01 02\r\nq\r\n")) {
        utf16le += c;
        utf16le += '\0';
        utf16be += '\0';
        utf16be += c;
    }
    EXPECT_EQ(Packets(utf16le), std::vector<std::string>{"F000: 01 02"});
    EXPECT_EQ(Packets(utf16be), std::vector<std::string>{"F000: 01 02"});
}

// Every one of these is refused before the mode switch: not one byte reaches the device.
TEST(ImageCheckTest, MalformedImagesAreRefusedBeforeAnythingIsSent) {
    struct Row {
        const char* name;
        std::string image;
        std::string message; // the whole text, or the part that names the problem
        int line;
    };
    // These three texts are shared by several rows. The first two carry no line number in their
    // wording, which the check for "Line N" below has to allow for.
    const std::string emptyFirst = "Object file appears to have empty initial record, not valid format.";
    const std::string badlyFormed = "Badly formed / illegal structure in S-Record File. Aborting.";
    const std::string noData =
        "The firmware image holds no data to load, so loading it would erase the device "
        "and write nothing. Nothing was sent to the device.";
    const Row rows[] = {
        {"empty image", "", emptyFirst, 1},
        {"empty first line", "\nS1040200AA00\n", emptyFirst, 1},
        {"colon first (Intel hex)", ":10010000214601360121470136007EFE09D2190140\n",
         "Invalid object file format.", 1},
        {"lower-case s first", "s1040200AA00\n", "Invalid object file format.", 1},
        {"binary junk",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0",
                     10),
         "Invalid object file format.", 1},
        {"line without S half-way", "S1040200AA00\nS1040201BB00\nXYZ\nS1040202CC00\n", badlyFormed, 3},
        {"line of blanks", "S1040200AA00\n   \n", badlyFormed, 2},
        {"record type 4", "S1040200AA00\nS4040200AA00\n", "record type '4'", 2},
        {"record type 6", "S6040200AA00\n", "record type '6'", 1},
        {"record type not a digit", "SX040200AA00\n", "record type 'X'", 1},
        {"type without anything", "S\n", "has no type", 1},
        {"count smaller than address", "S1010200\n", "too small", 1},
        {"count missing", "S1\n", "byte count", 1},
        {"count not hex", "S1G40200AA00\n", "byte count", 1},
        {"address not hex", "S104020GAA00\n", "address", 1},
        {"address cut short", "S20402\n", "address", 1},
        {"data past the end", "S1060200AABB\n", "past the end", 1},
        {"data not hex", "S1050200AAZZ00\n", "data are not hexadecimal", 1},
        {"line over 199 characters", "S1FF0000" + std::string(300, 'A') + "\n", "longer than 199", 1},
        {"legacy token of three digits", "@F000\n1FF\nq\n", "'1FF'", 2},
        {"legacy token not hex", "@F000\n31 4G\nq\n", "'4G'", 2},
        {"legacy upper-case Q is no end line", "@F000\n01\nQ\n", "'Q'", 3},
        {"legacy address not hex", "@F000\n01\n@xyz\n02\nq\n", "address line", 3},
        {"legacy address with junk", "@F000junk\n01\nq\n", "address line", 1},
        {"legacy address too long", "@123456789\n01\nq\n", "address line", 1},
        {"legacy without end line", "@F000\n31 40\n", "without its end line", 0},
        {"legacy line over 199 characters", "@F000\n" + std::string(200, '1') + "\nq\n", "longer than 199",
         2},
        {"header and termination only", "S00600004844521B\nS9030000FC\n", noData, 0},
        {"count record only", "S5030001FB\n", noData, 0},
        {"data records without data bytes", "S1030100FB\nS1030200FA\n", noData, 0},
        {"legacy without bytes", "@F000\nq\n", noData, 0},
        {"legacy line of blanks only", "@F000\n   \nq\n", noData, 0},
        {"S1 at FFFE with four bytes", "S1040200AA00\nS107FFFE01020304F4\n",
         "the record's 4 data bytes at address FFFE would run past FFFF", 2},
        {"S1 split into packets past FFFF", "S123FFF0" + HexPairs(32) + "00\n",
         "the record's 32 data bytes at address FFF0 would run past FFFF", 1},
        {"S2 above FFFF", "S20801FFFE01020304\n", "the record's data at address 1FFFE lie above FFFF", 1},
        {"S3 above FFFF", "S3070001FFFF0102\n", "the record's data at address 1FFFF lie above FFFF", 1},
        {"legacy line at FFFE with four bytes", "@FFFE\n01 02 03 04\nq\n",
         "the line's 4 data bytes at address FFFE would run past FFFF", 2},
        {"legacy address above FFFF", "@1FFFF\n01 02\nq\n", "the line's data at address 1FFFF lie above FFFF",
         2},
        {"legacy lines that continue above FFFF", "@FFF0\n" + Spaced(16, 0) + "\n01\nq\n",
         "the line's data at address 10000 lie above FFFF", 3},
        {"legacy line running past FFFF", "@FFF0\n" + Spaced(17, 0) + "\nq\n",
         "the line's 17 data bytes at address FFF0 would run past FFFF", 2},
        {"legacy token with terminal control characters", "@F000\n31 \x1B[2J\x07\nq\n", "'\\x1B[2J\\x07'", 2},
        {"legacy token that is not UTF-8", "@F000\n\xFF\xFE\nq\n", "'\\xFF\\xFE'", 2},
        {"record type a control character",
         "S\x1B"
         "040200AA00\n",
         "record type '\\x1B'", 1},
    };
    for (const auto& row : rows) {
        CScriptedDevice device;
        // The device is set to accept whatever it is sent, so that a refusal can only come from
        // the image.
        device.AcceptEverything();
        std::istringstream stream(row.image);
        try {
            LoadFirmware(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, nullptr, nullptr,
                         stream);
            ADD_FAILURE() << row.name << ": loaded";
        } catch (const CImageError& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << row.name << ": " << error.what();
            EXPECT_EQ(error.Line(), row.line) << row.name;
            const std::string message = error.what();
            // The range is printable ASCII, 20 to 7E hex, so a line break fails as well. The test
            // works whether char is signed or not: a byte from 80 hex up is either negative and
            // below 20, or too large.
            EXPECT_TRUE(std::ranges::all_of(message, [](char c) { return c >= 0x20 && c < 0x7F; }))
                << row.name << ": bytes of the image are shown escaped, never raw: " << message;
            // Left out are the faults that belong to no line and the three fixed texts. For those,
            // Line() checked above is the only place where the line is given.
            if (row.line > 0 && row.message != emptyFirst && row.message != badlyFormed &&
                row.message != "Invalid object file format.") {
                EXPECT_NE(std::string(error.what()).find("Line " + std::to_string(row.line)),
                          std::string::npos)
                    << row.name << ": our own messages name the line";
            }
        }
        // Stands after the try block so that it is checked whether the load was refused or went
        // through.
        EXPECT_TRUE(device.Written().empty()) << row.name;
    }
}

// One record is long enough to be split, so records and packets differ in number, and the second
// data record lies below the first, so the lowest address is not simply the first one.
TEST(ImageCheckTest, SummaryOfAnImage) {
    std::istringstream stream("S00600004844521B\n" + Sealed("S1230100" + HexPairs(32)) + "\n" +
                              Sealed("S1040080AA") + "\nS9030000FC\n");
    const CImageSummary summary = CheckImage(stream);
    EXPECT_EQ(summary.format, FindImageFormat('S'));
    EXPECT_EQ(summary.lines, 4);
    // The 32 bytes at 0100 take two packets, 27 and 5, and the single byte at 0080 takes a third.
    EXPECT_EQ(summary.packets, 3u);
    EXPECT_EQ(summary.dataBytes, 33u);
    // A packet adds five bytes to its data: the letter S, the count, two address bytes and the
    // checksum. Here that is 33 + 15 = 48.
    EXPECT_EQ(summary.packetBytes, 33u + 3u * 5u);
    EXPECT_EQ(summary.lowestAddress, 0x0080u);
    // The address of the last byte, not the one after it: 0100 + 20 hex - 1 = 011F.
    EXPECT_EQ(summary.highestAddress, 0x011Fu);
}

TEST(ImageCheckTest, StreamThatCannotGoBackToItsStartIsRefused) {
    // A pipe: the bytes come once, and the stream cannot be put back after the first line is read.
    class COnceBuffer final : public std::streambuf {
    public:
        // The member is filled before the body runs, so the read pointers go into bytes_ and stay
        // valid as long as the buffer lives. No seek function is overridden: those of
        // std::streambuf report failure, and that is what makes the stream behave like a pipe.
        explicit COnceBuffer(std::string bytes) : bytes_(std::move(bytes)) {
            setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
        }

    private:
        std::string bytes_;
    } once("S1040200AA00\nS1040201BB00\n");
    std::istream stream(&once);
    // Both records end in 00, which is not their checksum, and still the message must be the one
    // about the stream.
    try {
        CheckImage(stream);
        ADD_FAILURE() << "an image that cannot be read twice must not pass as checked";
    } catch (const CImageError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot be read a second time from its start"),
                  std::string::npos)
            << error.what();
    }
}

TEST(ImageCheckTest, UnreadableStreamIsAnError) {
    // A stream buffer whose device fails, as a disk read error does.
    class CFailingBuffer final : public std::streambuf {
    protected:
        // The buffer has no characters to begin with, so the first read already calls this.
        // std::istream catches the exception and sets its bad bit instead of passing it on, so the
        // reader has to look at the state of the stream; otherwise the failure would look like an
        // empty image.
        int_type underflow() override { throw std::ios_base::failure("read error"); }
    } failing;
    std::istream stream(&failing);
    try {
        ReadImagePlan(stream);
        // Reached if the failed read was taken for the end of the text.
        ADD_FAILURE() << "an unreadable image must not pass";
    } catch (const CException& error) {
        EXPECT_STREQ(error.what(), "The firmware image could not be read.");
    }
}

// A load packet carries 16 address bits: data above FFFF would land at the low 16 bits of their address,
// over whatever the image put there. Such an image is refused, naming the line and the address.
TEST(ImageCheckTest, DataAboveFFFFAreRefusedBeforeAnythingIsSent) {
    struct Row {
        const char* name;
        std::string image;
        int line;
        std::string address;
    };
    std::string spanning; // 8000 to 17FFF in S2 records of 16 bytes: line 2049 is the first above FFFF
    for (std::uint32_t address = 0x8000; address < 0x18000; address += 16) {
        char head[16];
        std::snprintf(head, sizeof head, "S214%06X", address);
        spanning += Sealed(head + HexPairs(16, static_cast<int>(address))) + "\n";
    }
    // The expected address is written without leading zeros, so 012345 appears as 12345. An @ line
    // above FFFF is not refused itself; the error names the data line that follows it.
    const Row rows[] = {
        {"S2 record at 012345", Sealed("S206012345AABB") + "\n", 1, "12345"},
        {"S3 record at 00010000", Sealed("S1040200AA") + "\n" + Sealed("S30700010000AABB") + "\n", 2,
         "10000"},
        {"S2 records spanning 8000 to 17FFF", spanning, 2049, "10000"},
        {"legacy address line @10000", "@10000\n01 02\nq\n", 2, "10000"},
        {"legacy lines that go on above FFFF", "@FFF0\n" + Spaced(16) + "\n01\nq\n", 3, "10000"},
    };
    for (const auto& row : rows) {
        std::vector<std::uint8_t> written;
        const auto error = LoadError(row.image, written);
        // Ends the test at once, because error is used as a pointer below and must hold a value.
        ASSERT_TRUE(error) << row.name << ": loaded";
        const std::string message = error->what();
        EXPECT_EQ(error->Line(), row.line) << row.name;
        EXPECT_NE(message.find("Line " + std::to_string(row.line) + " "), std::string::npos) << message;
        EXPECT_NE(message.find("address " + row.address + " "), std::string::npos) << message;
        EXPECT_NE(message.find("above FFFF"), std::string::npos) << message;
        EXPECT_TRUE(written.empty()) << row.name;
    }
}

// A wrong checksum means that the file was damaged after it was made: the device's loader does not check
// records and would write the damaged bytes. The load refuses the file, naming the line and both values.
TEST(ImageCheckTest, RecordsWithWrongChecksumsAreRefusedBeforeAnythingIsSent) {
    struct Row {
        const char* name;
        std::string image;
        int line;
        std::string values; // what the message says of the checksums
    };
    const std::string good = Sealed("S1060100AABBCC") + "\n";
    // In the first row the bytes 06 01 04 AA BB CC add up to 23C hex; 3C inverted is C3. Header
    // and termination records are checked too, though they give no packets. Checksums are compared
    // as numbers, so lower-case digits are fine, and the message shows them in upper case. With
    // two damaged records the earlier one is named.
    const Row rows[] = {
        {"data record", good + "S1060104AABBCC00\n" + good, 2, "00, but its bytes give C3"},
        {"lower-case checksum that does not match", "S1060100aabbccc8\n", 1, "C8, but its bytes give C7"},
        {"several: the first is named", good + "S1060104AABBCC00\nS1060108AABBCC00\n", 2,
         "00, but its bytes give C3"},
        {"24-bit record", Sealed("S1040200AA") + "\nS20600234AAABB00\n", 2, "00, but its bytes give 27"},
        {"header record", "S00600004844521C\n" + good, 1, "1C, but its bytes give 1B"},
        {"termination record", good + "S9030000FD\n", 2, "FD, but its bytes give FC"},
        {"data record without its checksum", "S1060100AABBCC\n", 1,
         "no checksum after its data (its bytes give C7)"},
    };
    for (const auto& row : rows) {
        std::vector<std::uint8_t> written;
        const auto error = LoadError(row.image, written);
        // An empty error would mean that the damaged image was loaded; the lines below need one to
        // read from.
        ASSERT_TRUE(error) << row.name << ": loaded";
        const std::string message = error->what();
        EXPECT_EQ(error->Line(), row.line) << row.name;
        EXPECT_NE(message.find("Line " + std::to_string(row.line) + " "), std::string::npos) << message;
        EXPECT_NE(message.find(row.values), std::string::npos) << message;
        EXPECT_NE(message.find("damaged"), std::string::npos) << message;
        EXPECT_TRUE(written.empty()) << row.name;
    }
}
