// Update runs that end before any device answers, over a scripted view, on every system: what they say,
// where an unattended run also writes it, and what stays of the window.

#include "tests/app/logic_startup_fixture.h"

#include <string>
#include <vector>

namespace {

using UpdaterRunWithoutDeviceTest = CLogicStartupFixture;

TEST_F(UpdaterRunWithoutDeviceTest, LinkThatCannotOpenShowsTheErrorWithTheHint) {
    CUpdaterLogic& updater = Start({"/NoWarning", "/ComPort:" + (folder / "no-such-port").string()});
    view.Answer(true);
    EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::COM));
    ASSERT_EQ(view.Texts().size(), 2U);
    const std::string shown = view.Texts()[1];
    ASSERT_GT(shown.size(), std::string(kOpenHint).size());
    EXPECT_EQ(shown.substr(shown.size() - std::string(kOpenHint).size()), kOpenHint);
    EXPECT_NE(shown.front(), '\n') << "the link's own message comes first";
}

// A script that started an unattended run reads why it failed on standard error; an attended run leaves
// its messages to the message boxes.
TEST_F(UpdaterRunWithoutDeviceTest, UnattendedRunWritesItsMessagesToStandardErrorToo) {
    struct TRow {
        const char* description;
        std::vector<std::string> switches;
        bool written;
    };
    const TRow rows[] = {
        {"unattended", {"/NoWarning", "/IP:127.0.0.1", "/LIP", "/QUIT", "/FileName:"}, true},
        {"attended", {"/NoWarning", "/IP:127.0.0.1", "/LIP", "/FileName:"}, false},
    };
    for (const TRow& row : rows) {
        testing::internal::CaptureStderr();
        Start(row.switches);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(view.Texts(), std::vector<std::string>{"No file was chosen"}) << row.description;
        EXPECT_EQ(err.find("didfwupdate: No file was chosen\n") != std::string::npos, row.written)
            << row.description << ": " << err;
    }
}

TEST_F(UpdaterRunWithoutDeviceTest, LcWithLipRunsOnTheComPortOnlyAndKeepsTheWindowWithoutQuit) {
    CUpdaterLogic& updater = Start({"/LC", "/LIP", "/ComPort:" + (folder / "no-such-port").string()});
    ASSERT_FALSE(view.shown.empty());
    EXPECT_EQ(view.Texts()[0].rfind(kPreparationStart, 0), 0U);
    EXPECT_FALSE(updater.TerminationRequested());
    EXPECT_TRUE(view.middlePanelHidden);
}

} // namespace
