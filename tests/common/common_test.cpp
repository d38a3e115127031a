/*
 * Pins the behaviour of small shared helpers: exception text, firmware version parsing and
 * comparison, escaping of unprintable bytes and UTF-8 file names. The version tests run tables of
 * rows and print the input on a mismatch, so a failure names its row. Two of them belong together:
 * the parser takes texts such as 3.300.1 that the strict check refuses.
 */
#include "common/exception.h"
#include "common/firmware_version.h"
#include "common/printable_text.h"
#include "common/utf8_path.h"
#include "support/temporary_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(CExceptionTest, WhatReturnsTheMessageForTheObjectsLife) {
    const CException original("Com port was already open.");
    const CException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    const char* text = copy.what();
    EXPECT_STREQ(text, "Com port was already open.");
    EXPECT_STREQ(original.what(), text);
    // EXPECT_NE on two char pointers compares addresses, not characters, so this fails if the copy
    // points into the original's buffer.
    EXPECT_NE(original.what(), text) << "a copy keeps a text of its own";

    try {
        throw CException("Closing failed: nothing was open.");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "Closing failed: nothing was open.");
    }
}

TEST(FirmwareVersionTest, ParsingVersionTexts) {
    struct Row {
        const char* text;
        bool parsed;
        FirmwareVersion expected; // starting from {0, 0, 0}
    };
    // The expected value counts after a failure too, because fields read before the error stay
    // written: 3.x.1 fails but leaves {3, 0, 0}. Numbers are cut to one byte: 300 - 256 = 44, and
    // -1 becomes 255. A fourth part is ignored.
    const Row rows[] = {
        {"3.4.0", true, {3, 4, 0}},    {"3.300.1", true, {3, 44, 1}}, {"3.4.0.7", true, {3, 4, 0}},
        {"3.4", false, {3, 4, 0}},     {"3.x.1", false, {3, 0, 0}},   {"", false, {0, 0, 0}},
        {"-1.2.3", true, {255, 2, 3}}, {"3..0", false, {3, 0, 0}},
    };
    for (const auto& row : rows) {
        FirmwareVersion version{};
        EXPECT_EQ(ParseFirmwareVersionText(row.text, version), row.parsed) << row.text;
        EXPECT_EQ(version, row.expected) << row.text;
    }
}

TEST(FirmwareVersionTest, DowngradeComparison) {
    const FirmwareVersion embedded{3, 4, 0};
    struct Row {
        FirmwareVersion device;
        bool downgrade;
    };
    // The first differing field decides: 3.3.9 is below 3.4.0 despite its higher last number.
    // Equal versions are no downgrade.
    const Row rows[] = {
        {{3, 4, 0}, false}, {{3, 3, 9}, false}, {{2, 9, 9}, false},
        {{3, 4, 1}, true},  {{3, 5, 0}, true},  {{4, 0, 0}, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsFirmwareDowngrade(embedded, row.device), row.downgrade)
            << int(row.device[0]) << "." << int(row.device[1]) << "." << int(row.device[2]);
    }
    // As signed bytes 200 would be -56, below 100, and this would count as a downgrade.
    EXPECT_FALSE(IsFirmwareDowngrade({200, 0, 0}, {100, 255, 255})) << "compared as unsigned numbers";
}

// The form a version text must have to be written into an updater: nothing that reads back otherwise.
TEST(FirmwareVersionTest, StrictVersionTexts) {
    struct Row {
        const char* text;
        bool strict;
    };
    // Leading zeros pass up to three digits, so 03.004.0 is strict and 0003.4.0 is not.
    const Row rows[] = {
        {"3.4.0", true},   {"0.0.0", true},     {"255.255.255", true}, {"03.004.0", true},
        {"3.4", false},    {"3.4.0.1", false},  {"3.256.0", false},    {"3.300.1", false},
        {"-1.2.3", false}, {"+3.4.0", false},   {" 3.4.0", false},     {"3.4.0 ", false},
        {"3..0", false},   {"3.4.", false},     {".3.4", false},       {"", false},
        {"3.4.0x", false}, {"0003.4.0", false}, {"3.4.0\n", false},    {"not a version", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsStrictFirmwareVersionText(row.text), row.strict) << row.text;
    }
}

TEST(PrintableTextTest, EscapesEveryByteOutsidePrintableAscii) {
    EXPECT_EQ(PrintableText("S1040200AA00 ~"), "S1040200AA00 ~");
    EXPECT_EQ(PrintableText("a\x1B[2Jb"), "a\\x1B[2Jb");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(PrintableText(std::string("\0\t\r\n\x7F\x80\xFF", 7)), "\\x00\\x09\\x0D\\x0A\\x7F\\x80\\xFF");
    EXPECT_EQ(PrintableText("\xC3\xA9"), "\\xC3\\xA9") << "UTF-8 is shown as its bytes too";
}

TEST(Utf8PathTest, NamesSurviveTheFileSystemAsUtf8) {
    const CTemporaryFolder folder;
    const std::string name = "caf\xC3\xA9 \xE2\x82\xAC.s37"; // "café €.s37"
    // The temporary stream closes with this statement, before the folder is listed.
    std::ofstream(folder.Path() / PathFromUtf8(name)) << "S0";
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        found.push_back(Utf8FromPath(entry.path().filename()));
    }
    EXPECT_EQ(found, std::vector<std::string>{name});
}
