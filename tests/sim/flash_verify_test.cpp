/*
 * Checks the reader of reference images and the comparison of an image with flash memory. Text
 * goes through Read into a list of address and value pairs, which Hex turns back into text so that
 * a whole image compares as one string. Two tables cover S-record and TI-TXT input: one lists the
 * bytes that come out, the other the exact error message. The later tests write a few bytes into a
 * CFlashMemory, verify it against such an image, and save and reload the memory as a file.
 */
#include "common/exception.h"
#include "sim/flash_verify.h"

#include <gtest/gtest.h>
#include <ostream>
#include <sstream>
#include <string>

namespace {

std::vector<SImageByte> Read(const std::string& text) {
    std::istringstream image(text);
    return ReadReferenceImage(image);
}

std::string Hex(const std::vector<SImageByte>& bytes) {
    std::string text;
    for (const auto& byte : bytes) {
        // The longest item is a space, eight address digits, '=', two value digits and the
        // terminator, 13 characters in all.
        char item[24];
        std::snprintf(item, sizeof item, "%s%X=%02X", text.empty() ? "" : " ", byte.address, byte.value);
        text += item;
    }
    return text;
}

struct SImageCase {
    const char* name;
    std::string image;
    std::string bytes; // address=value of every byte, in file order
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const SImageCase& row, std::ostream* out) {
    *out << row.name;
}

class ReferenceImageReads : public testing::TestWithParam<SImageCase> {};

TEST_P(ReferenceImageReads, Bytes) {
    EXPECT_EQ(Hex(Read(GetParam().image)), GetParam().bytes);
}

// The checksum is the complement of the low byte of the sum from the count on. For
// S1060100AABBCCC7 that is 06+01+00+AA+BB+CC = 238, low byte 38, complement C7. The count 6 covers
// two address bytes, three data bytes and the checksum. Row names become test names, so they must
// be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceImageReads,
    testing::Values(SImageCase{"SRecordSixteenBitAddress", "S00600004844521B\nS1060100AABBCCC7\nS9030000FC\n",
                               "100=AA 101=BB 102=CC"},
                    SImageCase{"SRecordTwentyFourBitAddress", "S206012345AABB2B\r\n", "12345=AA 12346=BB"},
                    SImageCase{"SRecordThirtyTwoBitAddress", "S307000100001122C4", "10000=11 10001=22"},
                    SImageCase{"SRecordLowerCaseAndBlankLines", "\n\nS1060100aabbccc7\n\n",
                               "100=AA 101=BB 102=CC"},
                    SImageCase{"SRecordWithByteOrderMark", "\xEF\xBB\xBFS1040100AA50", "100=AA"},
                    SImageCase{"TiTxtTwoLinesAndEnd", "@F000\n31 40 00 03\nB2 40\nq\n",
                               "F000=31 F001=40 F002=00 F003=03 F004=B2 F005=40"},
                    SImageCase{"TiTxtSecondAddressLine", "@10\nAA\n@20\nBB\nq", "10=AA 20=BB"},
                    SImageCase{"TiTxtNothingAfterEnd", "@0\n01\nq\n@5\n02\n", "0=01"}),
    [](const testing::TestParamInfo<SImageCase>& row) { return std::string(row.param.name); });

struct SBadImageCase {
    const char* name;
    std::string image;
    std::string message;
};

void PrintTo(const SBadImageCase& row, std::ostream* out) {
    *out << row.name;
}

class ReferenceImageRejects : public testing::TestWithParam<SBadImageCase> {};

TEST_P(ReferenceImageRejects, WithTheLine) {
    // An accepted image ends in FAIL, and an exception of another type leaves the handler and
    // fails the test too.
    try {
        Read(GetParam().image);
        FAIL() << "accepted";
    } catch (const CException& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
}

// Lines and characters count from 1: in S1060100AAXBCCC7 the X is character 11. A count of 6 asks
// for 16 characters, which are two for the type, two for the count and twelve for six bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceImageRejects,
    testing::Values(
        SBadImageCase{"Empty", "\n\n", "the image holds no records"},
        SBadImageCase{
            "NeitherKind", ":10010000\n",
            "image line 1: neither an S-record image (first line 'S...') nor a TI-TXT image (first line "
            "'@...')"},
        SBadImageCase{"SRecordChecksumWrong", "S1060100AABBCCC8\n",
                      "image line 1: the record's checksum is wrong"},
        SBadImageCase{"SRecordTooShortForCount", "S00600004844521B\nS1060100AABBCC\n",
                      "image line 2: the count 6 asks for 16 characters, the line has 14"},
        SBadImageCase{"SRecordNotHex", "S1060100AAXBCCC7\n",
                      "image line 1: expected two hexadecimal digits at character 11"},
        SBadImageCase{"SRecordUnknownType", "S4030000FC\n", "image line 1: unknown record type '4'"},
        SBadImageCase{"SRecordLineNotARecord", "S1040100AA50\nhello\n",
                      "image line 2: an S-record starts with 'S', its type and a two-digit count"},
        SBadImageCase{"TiTxtThreeDigitToken", "@0\n1FF\n",
                      "image line 2: a data byte is two hexadecimal digits, at character 1"},
        SBadImageCase{"TiTxtBadAddress", "@F00G\n",
                      "image line 1: an address line holds one to eight hexadecimal "
                      "digits after '@'"}),
    [](const testing::TestParamInfo<SBadImageCase>& row) { return std::string(row.param.name); });

TEST(FlashVerify, MatchesWhenEveryImageByteIsAtItsSixteenBitAddress) {
    CFlashMemory flash;
    const std::uint8_t data[] = {0xAA, 0xBB};
    flash.Write(0x2345, data);
    // The image address 12345 is cut to 16 bits, so its two bytes are compared with 2345 and 2346.
    const auto result = VerifyFlash(flash, Read("S206012345AABB2B\n"));
    EXPECT_TRUE(result.Matches());
    EXPECT_EQ(result.bytesChecked, 2U);
}

TEST(FlashVerify, ReportsEveryDifferingByteWithItsLine) {
    CFlashMemory flash;
    const std::uint8_t data[] = {0xAA, 0x00, 0xCC};
    flash.Write(0x0100, data);
    const auto result = VerifyFlash(flash, Read("S00600004844521B\nS1060100AABBCCC7\nS1040200DD1C\n"));
    ASSERT_EQ(result.mismatches.size(), 2U);
    EXPECT_EQ(result.mismatches[0].address, 0x0101);
    EXPECT_EQ(result.mismatches[0].expected, 0xBB);
    EXPECT_EQ(result.mismatches[0].found, 0x00);
    EXPECT_EQ(result.mismatches[0].line, 2);
    EXPECT_EQ(result.mismatches[1].address, 0x0200);
    EXPECT_EQ(result.mismatches[1].found, 0xFF);
    EXPECT_EQ(result.mismatches[1].line, 3);
}

TEST(FlashVerify, LaterDefinitionOfAnAddressCounts) {
    CFlashMemory flash;
    const std::uint8_t data[] = {0x02};
    flash.Write(0x0000, data);
    // Addresses 0 and 10000 are the same flash cell, and the definition further down the image
    // decides. Here 02 comes last and matches; in the swapped image 01 comes last and does not.
    EXPECT_TRUE(VerifyFlash(flash, Read("@0\n01\n@10000\n02\nq\n")).Matches());
    EXPECT_FALSE(VerifyFlash(flash, Read("@10000\n02\n@0\n01\nq\n")).Matches());
}

TEST(FlashMemory, FileHoldsExactlySixtyFourKilobytesAndReadsBack) {
    const auto file = std::filesystem::path(testing::TempDir()) / "flash_roundtrip.bin";
    CFlashMemory flash;
    const std::uint8_t data[] = {0x12, 0x34};
    // The second byte wraps from FFFF to 0000, so the file check covers both ends of the memory.
    flash.Write(0xFFFF, data);
    flash.SaveTo(file);
    EXPECT_EQ(std::filesystem::file_size(file), 65536U);
    const auto back = CFlashMemory::LoadFrom(file);
    EXPECT_EQ(back.At(0xFFFF), 0x12);
    EXPECT_EQ(back.At(0x0000), 0x34);
    EXPECT_EQ(back.At(0x8000), 0xFF);

    // One byte less than 65536 is enough for the load to be refused.
    std::filesystem::resize_file(file, 65535);
    EXPECT_THROW(CFlashMemory::LoadFrom(file), CException);
    std::filesystem::remove(file);
}

} // namespace
