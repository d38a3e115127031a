#include "common/exception.h"
#include "common/file_names.h"

#include <cstring>
#include <gtest/gtest.h>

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
