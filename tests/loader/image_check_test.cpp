/*
 * Checks how the text of a firmware image becomes packets, and which images are refused. Accepted
 * images go through ReadImagePlan, and the resulting packets are compared as text with the
 * expected ones. Malformed images go through LoadFirmware with a scripted device that records what
 * is written, which shows that a refusal comes before the first byte. The last tests cover the
 * figures CheckImage reports and streams that cannot be rewound or read. Most cases are table
 * rows, so a new case usually needs only a new row with its expected packets or message.
 */
#include "loader/image_error.h"
#include "loader/image_plan.h"
#include "loader/image_summary.h"
#include "loader/load_sequence.h"
#include "support/scripted_device.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The packets an image gives, as "ADDR: HEX" lines with the 16 address bits that travel.
std::vector<std::string> Packets(const std::string& image) {
    std::istringstream stream(image);
    const CImagePlan plan = ReadImagePlan(stream);
    std::vector<std::string> packets;
    for (const auto& packet : plan.packets) {
        char address[8];
        std::snprintf(address, sizeof address, "%04X:", packet.address);
        // Only the first length bytes of the packet's data count. A packet without data leaves a
        // blank after the colon, which is why some expected texts end in one.
        packets.push_back(address + (" " + CScriptedDevice::Hex(packet.data.data(), packet.length)));
    }
    return packets;
}

// Record data for the input: count bytes that go up by one from first, as hex digits without
// blanks. Values above FF start again at 00.
std::string HexPairs(int count, int first = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", (first + i) & 0xFF);
        text += pair;
    }
    return text;
}

// The same bytes with blanks between them, which serves both as a legacy text line and as the
// expected packet. Spaced(5, 27) gives 1B 1C 1D 1E 1F, the tail of a 32-byte record.
std::string Spaced(int count, int first = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Room for the blank, two digits and the closing zero.
        char pair[4];
        std::snprintf(pair, sizeof pair, "%s%02X", i == 0 ? "" : " ", (first + i) & 0xFF);
        text += pair;
    }
    return text;
}

} // namespace

// Each record becomes at least one packet, even without data, and one with more than 27 data bytes
// is split. The checksum is not compared, so many rows simply end in 00.
TEST(ImageCheckTest, SRecordRecordsAsPackets) {
    struct Row {
        const char* name;
        std::string image;
        std::vector<std::string> packets;
    };
    // The count covers address, data and checksum. S123 announces 0x23 = 35 bytes, 2 of address,
    // 32 of data and 1 of checksum, and gives packets of 27 at 0000 and 5 at 001B. S2 and S3 have
    // 3 and 4 address bytes, of which the low 16 bits travel.
    const Row rows[] = {
        {"header and termination around data", "S00600004844521B\nS1040200AA00\nS9030000FC\n", {"0200: AA"}},
        {"wrong record checksum is loaded", "S1060100AABBCC00\n", {"0100: AA BB CC"}},
        {"lower-case digits", "S1060100aabbccc7\n", {"0100: AA BB CC"}},
        {"no data", "S1030100FB\nS1040200AA00\n", {"0100: ", "0200: AA"}},
        {"data ending at FFFF", "S107FFFC01020304F6\n", {"FFFC: 01 02 03 04"}},
        {"24-bit address ending at FFFF", "S20601FFFEAABB\n", {"FFFE: AA BB"}},
        {"24-bit address keeps its low 16 bits", "S206012345AABB2B\n", {"2345: AA BB"}},
        {"32-bit address keeps its low 16 bits", "S30700010000AABB00\n", {"0000: AA BB"}},
        {"records after S9 still load", "S9030000FC\nS1040200AA00\n", {"0200: AA"}},
        {"empty lines skipped, CR LF and CR endings",
         "S1040200AA00\r\n\r\n\rS1040300BB00\r",
         {"0200: AA", "0300: BB"}},
        {"no checksum characters", "S1040200AA", {"0200: AA"}},
        {"27 bytes is one packet", "S11E0000" + HexPairs(27) + "00\n", {"0000: " + Spaced(27)}},
        {"32 bytes are split",
         "S1230000" + HexPairs(32) + "00\n",
         {"0000: " + Spaced(27), "001B: " + Spaced(5, 27)}},
        {"54 bytes make two full packets",
         "S1390100" + HexPairs(54) + "00\n",
         {"0100: " + Spaced(27), "011B: " + Spaced(27, 27)}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Packets(row.image), row.packets) << row.name;
    }
}

// Data lines have no address of their own: each goes on where the one before ended, until another
// address line moves the place. Sixteen bytes at F000 put the next line at F010, and a line of
// blanks leaves the address as it was.
TEST(ImageCheckTest, LegacyTextLinesAsPackets) {
    struct Row {
        const char* name;
        std::string image;
        std::vector<std::string> packets;
    };
    // Reaching FFFF exactly is allowed. The next address would then be 10000, which does no harm
    // as long as an address line or the end line follows instead of more data.
    const Row rows[] = {
        {"consecutive lines continue",
         "@F000\n" + Spaced(16) + "\n" + Spaced(2, 16) + "\nq\n",
         {"F000: " + Spaced(16), "F010: " + Spaced(2, 16)}},
        {"second address line moves", "@F000\n01\n@1000\n02\nq\n", {"F000: 01", "1000: 02"}},
        {"address above FFFF keeps its low 16 bits", "@10000\n01\nq\n", {"0000: 01"}},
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

// The byte order mark at the start decides how the text is read, and must not count as the first
// character, which selects the image format.
TEST(ImageCheckTest, TextEncodingsAreDecoded) {
    const std::string utf8 = "\xEF\xBB\xBFS1040200AA00\n";
    EXPECT_EQ(Packets(utf8), std::vector<std::string>{"0200: AA"});

    std::string utf16le = "\xFF\xFE";
    std::string utf16be = "\xFE\xFF";
    // Each ASCII character becomes two bytes, with the zero second in little-endian and first in
    // big-endian: @ is 40 00 or 00 40. The CR LF endings have to survive this too.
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
        // The line the error must carry, counted from 1. It is 0 where the problem belongs to the
        // image as a whole, such as a missing end line or no data.
        int line;
    };
    const std::string emptyFirst = "Object file appears to have empty initial record, not valid format.";
    const std::string badlyFormed = "Badly formed / illegal structure in S-Record File. Aborting.";
    // Kept apart from malformed text: these images are well formed and would pass a check of the
    // syntax alone.
    const std::string noData =
        "The firmware image holds no data to load, so loading it would erase the device "
        "and write nothing. Nothing was sent to the device.";
    // The junk row gives its length of 10 because the text would otherwise end at its first zero
    // byte. Literals are cut after some escapes since a hex escape takes in each hex digit that
    // follows, so \x1B and 0402 must not touch. The range rows count from the 16-bit address: 4
    // bytes at FFFE would need addresses up to 10001, two past the last one.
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
        {"S2 whose low 16 bits wrap", "S20801FFFE01020304\n",
         "the record's 4 data bytes at address FFFE would run past FFFF", 1},
        {"S3 whose low 16 bits wrap", "S3070001FFFF0102\n",
         "the record's 2 data bytes at address FFFF would run past FFFF", 1},
        {"legacy line at FFFE with four bytes", "@FFFE\n01 02 03 04\nq\n",
         "the line's 4 data bytes at address FFFE would run past FFFF", 2},
        {"legacy address whose low 16 bits wrap", "@1FFFF\n01 02\nq\n",
         "the line's 2 data bytes at address FFFF would run past FFFF", 2},
        {"legacy lines that continue past FFFF", "@FFF0\n" + Spaced(16, 0) + "\n01\nq\n",
         "the line's 1 data byte at address 10000 would run past FFFF", 3},
        {"legacy token with terminal control characters", "@F000\n31 \x1B[2J\x07\nq\n", "'\\x1B[2J\\x07'", 2},
        {"legacy token that is not UTF-8", "@F000\n\xFF\xFE\nq\n", "'\\xFF\\xFE'", 2},
        {"record type a control character",
         "S\x1B"
         "040200AA00\n",
         "record type '\\x1B'", 1},
    };
    for (const auto& row : rows) {
        CScriptedDevice device;
        // The device would take whatever is sent, so a loader that started too early would run on
        // and leave its bytes in Written().
        device.AcceptEverything();
        std::istringstream stream(row.image);
        try {
            LoadFirmware(CScriptedDevice::Read, &device, CScriptedDevice::Write, &device, nullptr, nullptr,
                         stream);
            ADD_FAILURE() << row.name << ": loaded";
        } catch (const CImageError& error) {
            // A search, not a comparison, since many rows give only the part of the text that
            // names the problem.
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << row.name << ": " << error.what();
            EXPECT_EQ(error.Line(), row.line) << row.name;
            const std::string message = error.what();
            // Printable ASCII only, which rules out line breaks as well. Where char is signed, a
            // raw byte such as FF is negative and fails the first condition; where it is unsigned,
            // it fails the second.
            EXPECT_TRUE(std::ranges::all_of(message, [](char c) { return c >= 0x20 && c < 0x7F; }))
                << row.name << ": bytes of the image are shown escaped, never raw: " << message;
            // Three messages have a fixed wording without a line number. For them the line is
            // checked through Line() alone.
            if (row.line > 0 && row.message != emptyFirst && row.message != badlyFormed &&
                row.message != "Invalid object file format.") {
                EXPECT_NE(std::string(error.what()).find("Line " + std::to_string(row.line)),
                          std::string::npos)
                    << row.name << ": our own messages name the line";
            }
        }
        // Stands outside the try block, so it is checked for each row, also when the load was not
        // refused as expected.
        EXPECT_TRUE(device.Written().empty()) << row.name;
    }
}

TEST(ImageCheckTest, SummaryOfAnImage) {
    // The lower address comes in the later record, so the lowest address cannot simply be that of
    // the first packet.
    std::istringstream stream("S00600004844521B\nS1230100" + HexPairs(32) + "00\nS1040080AA00\nS9030000FC\n");
    const CImageSummary summary = CheckImage(stream);
    EXPECT_EQ(summary.format, FindImageFormat('S'));
    EXPECT_EQ(summary.lines, 4);
    // The 32 bytes are split into 27 and 5, and the single byte at 0080 makes the third packet.
    EXPECT_EQ(summary.packets, 3u);
    EXPECT_EQ(summary.dataBytes, 33u);
    // Each packet adds five bytes to its data: the S, the length, two of address and the checksum.
    // That makes 33 + 15 = 48.
    EXPECT_EQ(summary.packetBytes, 33u + 3u * 5u);
    EXPECT_EQ(summary.lowestAddress, 0x0080u);
    // The address of the last byte, not the one after it: 0100 + 32 - 1 = 011F.
    EXPECT_EQ(summary.highestAddress, 0x011Fu);
}

// The image itself is well formed, so the failed return to the start is the only reason left for a
// refusal.
TEST(ImageCheckTest, StreamThatCannotGoBackToItsStartIsRefused) {
    // A pipe: the bytes come once, and the stream cannot be put back after the first line is read.
    class COnceBuffer final : public std::streambuf {
    public:
        explicit COnceBuffer(std::string bytes) : bytes_(std::move(bytes)) {
            // All bytes are offered at once. The seek functions are not overridden, and those of
            // std::streambuf report failure, which makes the stream behave like a pipe. The
            // pointers lead into bytes_, so the string must not change afterwards.
            setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
        }

    private:
        std::string bytes_;
    } once("S1040200AA00\nS1040201BB00\n");
    std::istream stream(&once);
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
        // The read functions of std::istream catch this exception and only set badbit, so the
        // reader has to look at the stream's state to tell a failed read from the end of the file.
        int_type underflow() override { throw std::ios_base::failure("read error"); }
    } failing;
    std::istream stream(&failing);
    try {
        ReadImagePlan(stream);
        ADD_FAILURE() << "an unreadable image must not pass";
    } catch (const CException& error) {
        // The exact text matters: with no bytes read, the failure could otherwise pass for an
        // empty image, which has a message of its own.
        EXPECT_STREQ(error.what(), "The firmware image could not be read.");
    }
}
