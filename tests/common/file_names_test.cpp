/*
 * Checks how a file name's extension is replaced, or added when there is none, under POSIX and
 * Windows path rules. Both tables go through one helper that passes the separators explicitly, so
 * both sets of rules are tested on either system. The last test leaves them out and checks the
 * default.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>
#include <span>

namespace {

struct CExtensionCase {
    const char* name;
    const char* extension;
    const char* expected;
};

void ExpectReplaced(std::span<const CExtensionCase> rows, std::string_view separators) {
    for (const auto& row : rows) {
        EXPECT_EQ(ReplaceExtension(row.name, row.extension, separators), row.expected) << row.name;
    }
}

TEST(ReplaceExtensionTest, PosixSeparators) {
    // Only a dot after the last separator starts an extension: /fw.old/image keeps its folder's
    // dot and gains .enc, while image.tar.s37 loses just .s37.
    const CExtensionCase rows[] = {
        {"/fw/image.s37", ".enc", "/fw/image.enc"},
        {"/fw.old/image", ".enc", "/fw.old/image.enc"},
        {"image.tar.s37", ".enc", "image.tar.enc"},
        {"image", ".rec", "image.rec"},
        {"/opt/didfw/didfwupdate", ".NEW", "/opt/didfw/didfwupdate.NEW"},
        {"relative/dir.d/updater.bin", ".OLD", "relative/dir.d/updater.OLD"},
        {"image.", ".enc", "image.enc"},
        {"", ".enc", ".enc"},
        // A backslash and a colon are characters of a name here.
        {"dir.d\\image", ".enc", "dir.enc"},
        {"a.b:image", ".enc", "a.enc"},
    };
    ExpectReplaced(rows, kPosixPathSeparators);
}

TEST(ReplaceExtensionTest, WindowsSeparators) {
    // Slash, backslash and colon all end a folder or drive part here, so the dot in D.drive:image
    // is not taken for an extension.
    const CExtensionCase rows[] = {
        {"C:\\fw\\image.s37", ".enc", "C:\\fw\\image.enc"},
        {"C:\\fw.old\\image", ".enc", "C:\\fw.old\\image.enc"},
        {"C:\\Tools\\Updater.exe", ".NEW", "C:\\Tools\\Updater.NEW"},
        {"image.tar.s37", ".enc", "image.tar.enc"},
        {"C:image.s37", ".rec", "C:image.rec"},
        {"D.drive:image", ".enc", "D.drive:image.enc"},
        {"C:/fw.old/image", ".enc", "C:/fw.old/image.enc"},
        {"\\\\server\\share.d\\updater", ".OLD", "\\\\server\\share.d\\updater.OLD"},
        {"mixed.d/sub\\image.s37", ".enc", "mixed.d/sub\\image.enc"},
        {"", ".enc", ".enc"},
    };
    ExpectReplaced(rows, kWindowsPathSeparators);
}

TEST(ReplaceExtensionTest, UsesTheSeparatorsOfTheSystem) {
    // "a.b\c" keeps its dot only where the backslash ends a folder.
#ifdef _WIN32
    EXPECT_EQ(ReplaceExtension("a.b\\c", ".enc"), "a.b\\c.enc");
#else
    // With the backslash an ordinary character, everything from the dot on is the extension and
    // gets replaced.
    EXPECT_EQ(ReplaceExtension("a.b\\c", ".enc"), "a.enc");
#endif
}

} // namespace
