// The instance lock's place: a folder of the user's own that nobody else can prepare or write to.
#include "app/logic/single_instance.h"
#include "support/temporary_folder.h"
#include "tests/app/app_test_files.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Uses lstat so that a symbolic link is reported itself and not its target. The mask drops the
// file type and keeps the permission bits with the sticky and set-id bits: a folder with 040700
// gives 0700. If the path cannot be read, the zeroed structure gives 0.
mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Sets environment variables for one test and puts them back afterwards.
class CEnvironment {
public:
    // Saves the old value before changing it, as a copy, because the pointer from getenv may not
    // survive the next setenv. No value means the variable is removed, which is different from
    // setting it to an empty text.
    void Set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~CEnvironment() {
        // Goes backwards so that a variable set twice ends at its first value: after A, B, C the
        // saved values are A and B, and B is put back before A.
        for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
            if (entry->second) {
                ::setenv(entry->first.c_str(), entry->second->c_str(), 1);
            } else {
                ::unsetenv(entry->first.c_str());
            }
        }
    }

private:
    // Name and former value in the order of the changes; no value stands for a variable that did
    // not exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string HostName() {
    // The last byte is kept out of the call and stays zero, because a name that is cut off need
    // not be terminated.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Each row prepares a folder with one property and then tries to take the lock in it. Refused rows
// must give the exact reason, and the lock file must not have been made.
TEST(SingleInstanceLockTest, TheLockFolderMustBeTheUsersOwnAndNobodyElsesToWrite) {
    CTemporaryFolder folder;
    struct TRow {
        const char* name;
        const char* folderName;
        std::function<void(const fs::path&)> prepare;
        bool needsRoot;
        const char* problem; // nullptr: the lock is taken
    };
    // The first row prepares nothing: both levels of made/here are missing and have to be created
    // by the lock.
    const TRow rows[] = {
        {"missing: made, private", "made/here", [](const fs::path&) {}, false, nullptr},
        {"writable by everyone", "open",
         [](const fs::path& path) {
             // The mode is set by a separate chmod because the umask would take bits away from the
             // mode given at creation.
             fs::create_directory(path);
             ::chmod(path.c_str(), 0777);
         },
         false, " for the instance lock can be written by other users (mode 0777)."},
        {"writable by the group", "group",
         [](const fs::path& path) {
             fs::create_directory(path);
             ::chmod(path.c_str(), 0770);
         },
         false, " for the instance lock can be written by other users (mode 0770)."},
        {"a symbolic link to a private folder", "link",
         [&folder](const fs::path& path) {
             // The target is private and the user's own, so the link itself is the one reason left
             // for a refusal.
             fs::create_directory(folder / "real");
             ::chmod((folder / "real").c_str(), 0700);
             fs::create_directory_symlink(folder / "real", path);
         },
         false, " for the instance lock is a symbolic link."},
        {"a file", "file", [](const fs::path& path) { WriteWholeFile(path, "x"); }, false,
         " for the instance lock is not a folder."},
        {"another user's", "theirs",
         [](const fs::path& path) {
             // Private mode again, so that the owner is what makes the difference.
             fs::create_directory(path);
             ::chmod(path.c_str(), 0700);
             // Giving a folder away needs root, which is why this row is marked needsRoot. The
             // cast discards the result on purpose.
             static_cast<void>(::chown(path.c_str(), 54322, 54322));
         },
         true, " for the instance lock belongs to another user."},
    };
    for (const TRow& row : rows) {
        // Leaves out just this row and says so in the output; a GTEST_SKIP would end the test for
        // the remaining rows too.
        if (row.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped without root: " << row.name << "\n";
            continue;
        }
        const fs::path lockFolder = folder / row.folderName;
        // Must run before Acquire, which inspects the folder as it finds it.
        row.prepare(lockFolder);
        CSingleInstanceLock lock(lockFolder / "DIDFWUpdateMutex");
        const auto result = lock.Acquire();
        if (row.problem == nullptr) {
            EXPECT_EQ(result, CSingleInstanceLock::EResult::Acquired)
                << row.name << ": " << lock.FolderProblem();
            // Checked on the folder and not on the lock file: the missing folder must have been
            // made with access for its owner alone.
            EXPECT_EQ(ModeOf(lockFolder), 0700U) << row.name;
        } else {
            EXPECT_EQ(result, CSingleInstanceLock::EResult::Failed) << row.name;
            EXPECT_EQ(lock.FolderProblem(), "The folder " + lockFolder.string() + row.problem) << row.name;
            // Also holds for the row where the folder is a file, since a path below a file simply
            // does not exist.
            EXPECT_FALSE(fs::exists(lockFolder / "DIDFWUpdateMutex")) << row.name << ": nothing made there";
        }
    }
}

// Compares the default path for different environments. A usable XDG_RUNTIME_DIR wins; otherwise
// the path goes to the cache, under XDG_CACHE_HOME if that is set and under .cache in HOME if not.
TEST(SingleInstanceLockTest, WithoutAPrivateRuntimeFolderTheLockLivesInTheUsersCache) {
    CTemporaryFolder folder;
    fs::create_directory(folder / "runtime");
    ::chmod((folder / "runtime").c_str(), 0700);
    // Mode 01777 is that of a shared temporary folder. The sticky bit keeps users from deleting
    // each other's files but not from creating new ones, so the folder must be passed over.
    fs::create_directory(folder / "shared");
    ::chmod((folder / "shared").c_str(), 01777);
    const std::string home = (folder / "home").string();
    // The cache path carries the host name, unlike the one in the runtime folder.
    const std::string fallback = home + "/.cache/didfwupdate/DIDFWUpdateMutex-" + HostName();
    struct TRow {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<std::string> cacheHome;
        std::string expected;
    };
    const TRow rows[] = {
        {"the session's runtime folder", (folder / "runtime").string(), std::nullopt,
         (folder / "runtime" / "DIDFWUpdateMutex").string()},
        {"no runtime folder", std::nullopt, std::nullopt, fallback},
        {"a runtime folder that everyone can write to", (folder / "shared").string(), std::nullopt, fallback},
        {"a relative runtime folder", std::string("run/user"), std::nullopt, fallback},
        {"no runtime folder, a cache folder of its own", std::nullopt, (folder / "cache").string(),
         (folder / "cache" / "didfwupdate" / ("DIDFWUpdateMutex-" + HostName())).string()},
    };
    for (const TRow& row : rows) {
        // Made inside the loop, so its destructor restores the environment after each row and no
        // row sees the settings of the one before.
        CEnvironment environment;
        environment.Set("HOME", home);
        environment.Set("XDG_RUNTIME_DIR", row.runtime);
        environment.Set("XDG_CACHE_HOME", row.cacheHome);
        EXPECT_EQ(CSingleInstanceLock::DefaultPath().string(), row.expected) << row.name;
    }
}

} // namespace
