// The instance lock's file on a POSIX system, over a scripted view.

#include "app/logic/exit_status.h"
#include "tests/app/logic_startup_fixture.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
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

TEST_F(UpdaterStartupTest, ALockFolderOthersCanWriteToStopsTheStartWithItsReason) {
    std::filesystem::create_directory(folder / "open");
    ::chmod((folder / "open").c_str(), 0777);
    mutexPath = folder / "open" / "DIDFWUpdateMutex";
    CUpdaterLogic& updater = Start({"/Encrypt:" + imageFile.string()});
    EXPECT_EQ(view.Texts(),
              std::vector<std::string>{"Unable to create execution Mutex. Giving up.\n\nThe folder " +
                                       (folder / "open").string() +
                                       " for the instance lock can be written by other users (mode 0777)."});
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(updater.ExitStatus(), ExitAlreadyRunning);
    EXPECT_FALSE(std::filesystem::exists(folder / "small.enc")) << "no switch was obeyed";
}

} // namespace
