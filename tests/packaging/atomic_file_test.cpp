// The atomic output file on POSIX: it replaces regular files only, and follows a link to the file it
// names.
#include "packaging/atomic_file.h"
#include "packaging_test_support.h"
#include "support/non_regular_paths.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace packaging_test;

namespace {

namespace fs = std::filesystem;

// Written through the atomic file from start to commit; "" or the failure's text.
std::string WriteAtomically(const fs::path& target, const std::string& content) {
    return Outcome([&] {
        CAtomicFile file(target);
        file.Stream() << content;
        file.Commit();
    });
}

// A rename puts a regular file in place of whatever has the name: a device node, a pipe, a socket or the
// link /dev/stdout would be gone, and a reader of the pipe would never get the content.
TEST(AtomicFile, WhatIsNoRegularFileIsRefusedAndStaysAsItWas) {
    CTemporaryFolder folder;
    for (const SNonRegularPath& nonRegular : MakeNonRegularPaths(folder.Path())) {
        const auto before = folder.Names();
        const std::string outcome = WriteAtomically(nonRegular.path, "report");
        EXPECT_TRUE(outcome.starts_with(nonRegular.path.string() + " "))
            << nonRegular.name << ": " << outcome;
        EXPECT_NE(outcome.find("not a regular file"), std::string::npos)
            << nonRegular.name << ": " << outcome;
        EXPECT_TRUE(StillThere(nonRegular)) << nonRegular.name;
        EXPECT_EQ(folder.Names(), before) << nonRegular.name << ": no temporary file stays behind";
    }
}

// A link is followed: the file it names gets the new content and the link stays a link, also across
// folders and for a link whose file does not exist yet.
TEST(AtomicFile, ALinkIsFollowedToTheFileItNamesAndStays) {
    CTemporaryFolder folder;
    fs::create_directory(folder / "reports");
    WriteFile(folder / "reports" / "march.json", "old report");
    fs::create_symlink("reports/march.json", folder / "latest.json");
    fs::create_symlink("latest.json", folder / "current.json");
    fs::create_symlink("reports/april.json", folder / "next.json");
    struct TRow {
        const char* name;
        fs::path link;
        fs::path file;
    };
    const TRow rows[] = {
        {"a link to a file in another folder", folder / "latest.json", folder / "reports" / "march.json"},
        {"a link to that link", folder / "current.json", folder / "reports" / "march.json"},
        {"a link to a file that is not there yet", folder / "next.json", folder / "reports" / "april.json"},
    };
    for (const TRow& row : rows) {
        const std::string content = std::string("written through ") + row.name;
        EXPECT_EQ(WriteAtomically(row.link, content), "") << row.name;
        EXPECT_TRUE(fs::is_symlink(row.link)) << row.name;
        EXPECT_EQ(ReadFile(row.file), content) << row.name;
    }
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"current.json", "latest.json", "next.json", "reports"}));
    std::vector<std::string> reports;
    for (const auto& entry : fs::directory_iterator(folder / "reports")) {
        reports.push_back(entry.path().filename().string());
    }
    std::ranges::sort(reports);
    EXPECT_EQ(reports, (std::vector<std::string>{"april.json", "march.json"}));
}

TEST(AtomicFile, ALoopOfLinksIsRefused) {
    CTemporaryFolder folder;
    fs::create_symlink("b", folder / "a");
    fs::create_symlink("a", folder / "b");
    EXPECT_NE(WriteAtomically(folder / "a", "x"), "");
    EXPECT_TRUE(fs::is_symlink(folder / "a"));
    EXPECT_TRUE(fs::is_symlink(folder / "b"));
}

} // namespace
