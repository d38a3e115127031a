#include "packaging/package_owner.h"
#include "packaging_test_posix.h"

#include <gtest/gtest.h>

using namespace packaging_test;

namespace {

// dpkg's lists name a file as the package installed it, which may be through a link (/bin on a system
// where /bin is /usr/bin).
TEST(InstallingPackage, IsThePackageWhoseListNamesTheFileByAnyPath) {
    CTemporaryFolder folder;
    std::filesystem::create_directories(folder / "usr" / "bin");
    std::filesystem::create_directory_symlink(folder / "usr" / "bin", folder / "bin");
    const auto program = folder / "usr" / "bin" / "didfwupdate";
    const auto unlisted = folder / "usr" / "bin" / "didfw-sim";
    WriteFile(program, "program");
    WriteFile(unlisted, "program");
    const auto database = folder / "info";
    std::filesystem::create_directory(database);
    WriteFile(database / "didfwupdate.list", "/.\n/usr\n" + (folder / "bin" / "didfwupdate").string() + "\n");
    WriteFile(database / "libother:amd64.list", (folder / "usr" / "bin" / "other").string() + "\n");
    WriteFile(database / "didfwupdate.md5sums", unlisted.string() + "\n");
    WriteFile(folder / "usr" / "bin" / "other", "program");

    struct Row {
        const char* name;
        std::filesystem::path file;
        std::filesystem::path database;
        std::optional<std::string> package;
    };
    const Row rows[] = {
        {"listed through a link to its folder", program, database, "didfwupdate"},
        {"the same file by the link", folder / "bin" / "didfwupdate", database, "didfwupdate"},
        {"a package of an architecture", folder / "usr" / "bin" / "other", database, "libother"},
        {"named only in a file that is no list", unlisted, database, std::nullopt},
        {"no such database", program, folder / "none", std::nullopt},
        {"no database on this system", program, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(InstallingPackage(row.file, row.database), row.package) << row.name;
    }
}

} // namespace
