#include "common/exception.h"
#include "common/file_descriptor.h"
#include "common/file_names.h"
#include "common/firmware_version.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(CExceptionTest, WhatReturnsTheMessageForTheObjectsLife) {
    const CException original("Com port was already open.");
    const CException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    const char* text = copy.what();
    EXPECT_STREQ(text, "Com port was already open.");
    EXPECT_STREQ(original.what(), text);
    EXPECT_NE(original.what(), text) << "a copy keeps a text of its own";

    try {
        throw CException("Closing failed: nothing was open.");
    } catch (const std::exception& caught) {
        EXPECT_STREQ(caught.what(), "Closing failed: nothing was open.");
    }
}

TEST(ReplaceExtensionTest, Table) {
    struct Row {
        const char* name;
        const char* extension;
        const char* expected;
    };
    const Row rows[] = {
        {"/fw/image.s37", ".enc", "/fw/image.enc"},
        {"/fw.old/image", ".enc", "/fw.old/image.enc"},
        {"image.tar.s37", ".enc", "image.tar.enc"},
        {"image", ".rec", "image.rec"},
        {"/opt/didfw/didfwupdate", ".NEW", "/opt/didfw/didfwupdate.NEW"},
        {"relative/dir.d/updater.bin", ".OLD", "relative/dir.d/updater.OLD"},
        {"image.", ".enc", "image.enc"},
        {"", ".enc", ".enc"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ReplaceExtension(row.name, row.extension), row.expected) << row.name;
    }
}

TEST(FirmwareVersionTest, ParsingVersionTexts) {
    struct Row {
        const char* text;
        bool parsed;
        FirmwareVersion expected; // starting from {0, 0, 0}
    };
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
    const Row rows[] = {
        {{3, 4, 0}, false}, {{3, 3, 9}, false}, {{2, 9, 9}, false},
        {{3, 4, 1}, true},  {{3, 5, 0}, true},  {{4, 0, 0}, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsFirmwareDowngrade(embedded, row.device), row.downgrade)
            << int(row.device[0]) << "." << int(row.device[1]) << "." << int(row.device[2]);
    }
    EXPECT_FALSE(IsFirmwareDowngrade({200, 0, 0}, {100, 255, 255})) << "compared as unsigned numbers";
}

TEST(CFileDescriptorTest, ClosesExactlyOnceAndMovesOwnership) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int readEnd = ends[0];
    {
        CFileDescriptor writer(ends[1]);
        CFileDescriptor reader(readEnd);
        CFileDescriptor moved = std::move(reader);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(moved.Get(), readEnd);
        EXPECT_NE(::fcntl(readEnd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(readEnd, F_GETFD), -1) << "closed when its owner went";
    EXPECT_EQ(errno, EBADF);
}
