/*
 * Checks, row by row, how a chosen file's name and the image choice become the label's text and
 * its visible and enabled states. The path separators are passed in, so Windows and POSIX names
 * are both covered on one platform.
 */
#include "app/logic/chosen_file_label.h"

#include <gtest/gtest.h>

namespace {

// Both windows show what this makes; the Qt window only shortens a long text to its width.
TEST(ChosenFileLabelTest, TheLabelShowsTheFilesOwnNameAndIsGreyWhileTheBuiltInImageIsUsed) {
    // The first field only names the case in a failure message; the next three are the inputs and
    // the last three the expected results.
    struct Row {
        const char* what;
        const char* fileName;
        bool fileUsed;
        std::string_view separators;
        bool visible;
        bool enabled;
        const char* text;
    };
    // In these rows enabled follows fileUsed, while the label is hidden only when there is neither
    // a name nor a file in use.
    const Row rows[] = {
        {"the built-in image and no file", "", false, kPosixPathSeparators, false, false, "No file chosen"},
        {"the file image chosen, no file yet", "", true, kPosixPathSeparators, true, true, "No file chosen"},
        {"a file in use", "/srv/fw/did.s37", true, kPosixPathSeparators, true, true, "File: did.s37"},
        {"a file chosen while the built-in image is used", "/srv/fw/did.s37", false, kPosixPathSeparators,
         true, false, "File: did.s37"},
        {"a bare name", "did.s37", true, kPosixPathSeparators, true, true, "File: did.s37"},
        {"a backslash is part of a name on Linux", "fw\\did.s37", true, kPosixPathSeparators, true, true,
         "File: fw\\did.s37"},
        {"a Windows path", "C:\\fw\\did.s37", true, kWindowsPathSeparators, true, true, "File: did.s37"},
        {"a drive's own folder", "C:did.s37", true, kWindowsPathSeparators, true, true, "File: did.s37"},
        {"a name that ends in a separator is shown whole", "/srv/fw/", true, kPosixPathSeparators, true, true,
         "File: /srv/fw/"},
    };
    for (const auto& row : rows) {
        const SChosenFileLabel label = ChosenFileLabel(row.fileName, row.fileUsed, row.separators);
        EXPECT_EQ(label.visible, row.visible) << row.what;
        EXPECT_EQ(label.enabled, row.enabled) << row.what;
        EXPECT_EQ(label.text, row.text) << row.what;
        // The full name is kept unshortened, even where the text shows only "did.s37".
        EXPECT_EQ(label.wholeName, row.fileName) << row.what;
    }
}

} // namespace
