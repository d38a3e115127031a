// The instance lock's file on a POSIX system, over a scripted view.

#include "tests/app/logic_startup_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using UpdaterStartupTest = CLogicStartupFixture;

TEST_F(UpdaterStartupTest, LockFileThatIsALinkIsNotUsed) {
    std::filesystem::create_symlink(folder / "elsewhere", mutexPath);
    CUpdaterLogic& updater = Start();
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Unable to create execution Mutex. Giving up."});
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

} // namespace
