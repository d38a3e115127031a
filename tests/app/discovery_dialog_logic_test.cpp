// The discovery dialog's logic, which both the Qt and the Win32 dialog show, over a scripted view.
#include "app/logic/discovery_dialog_logic.h"
#include "common/exception.h"
#include "discovery/lantronix_discovery.h"
#include "support/discovered_interface_print.h"
#include "tests/app/fake_discovery_source.h"
#include "tests/app/scripted_discovery_dialog_view.h"

#include <algorithm>
#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <system_error>

namespace {

const TDiscoveredInterface k192_168_1_50{"192.168.1.50", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
const TDiscoveredInterface k10_0_0_7{"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}};
const TDiscoveredInterface k10_0_0_70{"10.0.0.70", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x02}};
// Another module that took the address 10.0.0.7 as well.
const TDiscoveredInterface k10_0_0_7Again{"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0xA0}};

class DiscoveryDialogLogicTest : public testing::Test {
protected:
    // The dialog of one opening, created and shown: its first discovery has run.
    CDiscoveryDialogLogic& Open(std::vector<std::vector<TDiscoveredInterface>> runs) {
        return Open(std::make_unique<CFakeDiscovery>(std::move(runs), &runCount, &sourceDestroyed));
    }
    CDiscoveryDialogLogic& Open(std::unique_ptr<IDiscoverySource> source) {
        logic = std::make_unique<CDiscoveryDialogLogic>(view, std::move(source));
        view.SetLogic(logic.get());
        logic->FormCreate();
        logic->FormShow();
        return *logic;
    }

    CScriptedDiscoveryDialogView view;
    std::unique_ptr<CDiscoveryDialogLogic> logic;
    int runCount = 0;
    bool sourceDestroyed = false;
};

TEST_F(DiscoveryDialogLogicTest, ShowingRunsOneDiscoveryAndListsTheLinesInTextOrder) {
    Open({{k192_168_1_50, k10_0_0_70, k10_0_0_7Again, k10_0_0_7}});
    EXPECT_EQ(runCount, 1);
    EXPECT_EQ(view.lines, (std::vector<std::string>{"10.0.0.7 at MAC 00:20:4a:00:00:01",
                                                    "10.0.0.7 at MAC 00:20:4a:00:00:a0",
                                                    "10.0.0.70 at MAC 00:20:4a:00:00:02",
                                                    "192.168.1.50 at MAC 0a:1b:2c:3d:4e:5f"}));
    EXPECT_EQ(logic->Listed(),
              (std::vector<TDiscoveredInterface>{k10_0_0_7, k10_0_0_7Again, k10_0_0_70, k192_168_1_50}));
    EXPECT_FALSE(view.okEnabled);
    EXPECT_TRUE(logic->SelectedIP().empty());
    EXPECT_TRUE(view.closedWith.empty());
    EXPECT_TRUE(view.messages.empty());

    // Shown again (restored after it was minimised), the dialog keeps what it found.
    logic->FormShow();
    EXPECT_EQ(runCount, 1);
    EXPECT_EQ(view.lines.size(), 4U);
}

TEST_F(DiscoveryDialogLogicTest, TheOrderIsTheSameWhateverOrderTheRepliesCameIn) {
    std::vector<TDiscoveredInterface> arrival = {k10_0_0_7, k10_0_0_7Again, k10_0_0_70, k192_168_1_50};
    std::vector<std::vector<TDiscoveredInterface>> runs;
    do {
        runs.push_back(arrival);
    } while (std::ranges::next_permutation(arrival, ListedBefore).found);
    ASSERT_EQ(runs.size(), 24U);
    Open(runs);
    const std::vector<std::string> first = view.lines;
    ASSERT_EQ(first.size(), 4U);
    for (std::size_t run = 1; run < runs.size(); ++run) {
        logic->btnDiscoverClick();
        EXPECT_EQ(view.lines, first) << "run " << run;
    }
    EXPECT_EQ(runCount, 24);
}

TEST_F(DiscoveryDialogLogicTest, OKHandsBackTheAddressOfTheChosenLine) {
    struct TRow {
        const char* name;
        std::size_t line;
        const char* address;
    };
    const TRow rows[] = {
        {"the first line", 0, "10.0.0.7"},
        {"the second module at the same address", 1, "10.0.0.7"},
        {"an address that begins as another does", 2, "10.0.0.70"},
        {"the last line", 3, "192.168.1.50"},
    };
    for (const TRow& row : rows) {
        view = CScriptedDiscoveryDialogView();
        Open({{k192_168_1_50, k10_0_0_70, k10_0_0_7Again, k10_0_0_7}});
        view.ClickLine(row.line);
        EXPECT_TRUE(view.okEnabled) << row.name;
        logic->btnOKClick();
        EXPECT_EQ(logic->SelectedIP(), row.address) << row.name;
        EXPECT_EQ(view.closedWith, std::vector<bool>{true}) << row.name;
        runCount = 0;
    }
}

TEST_F(DiscoveryDialogLogicTest, DoubleClickActsAsOKAndWithoutASelectionNothingHappens) {
    Open({{}, {k10_0_0_7}});
    // An empty list: neither a double-click nor OK has a line to take.
    logic->lstBoxDblClick();
    logic->btnOKClick();
    logic->lstBoxClick();
    EXPECT_TRUE(view.closedWith.empty());
    EXPECT_FALSE(view.okEnabled);
    EXPECT_TRUE(logic->SelectedIP().empty());

    logic->btnDiscoverClick();
    ASSERT_EQ(view.lines.size(), 1U);
    view.DoubleClickLine(0);
    EXPECT_EQ(logic->SelectedIP(), "10.0.0.7");
    EXPECT_EQ(view.closedWith, std::vector<bool>{true});
}

TEST_F(DiscoveryDialogLogicTest, ANewRunEmptiesTheListAndDisablesOKBeforeItWaits) {
    Open({{k10_0_0_7, k192_168_1_50}, {k10_0_0_70}});
    view.ClickLine(1);
    ASSERT_TRUE(view.okEnabled);

    logic->btnDiscoverClick();
    ASSERT_EQ(view.waits, 2);
    EXPECT_TRUE(view.linesWhileWaiting[1].empty()) << "the old lines are gone while the new run waits";
    EXPECT_FALSE(view.okEnabledWhileWaiting[1]);
    EXPECT_EQ(view.lines, std::vector<std::string>{"10.0.0.70 at MAC 00:20:4a:00:00:02"});
    EXPECT_FALSE(view.okEnabled);
    EXPECT_FALSE(view.selected.has_value());
    // OK now would take nothing from the earlier list.
    logic->btnOKClick();
    EXPECT_TRUE(view.closedWith.empty());
    EXPECT_TRUE(logic->SelectedIP().empty());
}

TEST_F(DiscoveryDialogLogicTest, CancelClosesWithoutAnAddressEvenWithALineSelected) {
    Open({{k10_0_0_7}});
    view.ClickLine(0);
    logic->btnCancelClick();
    EXPECT_EQ(view.closedWith, std::vector<bool>{false});
    EXPECT_TRUE(logic->SelectedIP().empty());
}

// Fails its first run with the error it was given; later runs find what they are given.
class CFailingDiscovery : public IDiscoverySource {
public:
    explicit CFailingDiscovery(std::exception_ptr error, std::vector<TDiscoveredInterface> later = {})
        : error_(std::move(error)), later_(std::move(later)) {}
    std::vector<TDiscoveredInterface> Run() override {
        if (!failed_) {
            failed_ = true;
            std::rethrow_exception(error_);
        }
        return later_;
    }

private:
    std::exception_ptr error_;
    std::vector<TDiscoveredInterface> later_;
    bool failed_ = false;
};

TEST_F(DiscoveryDialogLogicTest, AFailedRunIsReportedAndLeavesTheListEmptyAndTheDialogOpen) {
    struct TRow {
        const char* name;
        std::exception_ptr error;
        const char* message;
    };
    const TRow rows[] = {
        {"no adapter list", std::make_exception_ptr(CException("Getting adaptor information failed.")),
         "Getting adaptor information failed."},
        {"the probe could not be sent", std::make_exception_ptr(CException(kDeviceProbeError)),
         kDeviceProbeError},
        {"no socket for the discovery",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::too_many_files_open), "socket")),
         nullptr},
    };
    for (const TRow& row : rows) {
        view = CScriptedDiscoveryDialogView();
        Open(std::make_unique<CFailingDiscovery>(row.error));
        ASSERT_EQ(view.messages.size(), 1U) << row.name;
        if (row.message != nullptr) {
            EXPECT_EQ(view.messages[0], row.message) << row.name;
        } else {
            EXPECT_NE(view.messages[0].find("socket"), std::string::npos)
                << row.name << ": " << view.messages[0];
        }
        EXPECT_TRUE(view.lines.empty()) << row.name;
        EXPECT_TRUE(logic->Listed().empty()) << row.name;
        EXPECT_FALSE(view.okEnabled) << row.name;
        EXPECT_TRUE(view.closedWith.empty()) << row.name;
    }
}

TEST_F(DiscoveryDialogLogicTest, TheDialogStaysUsableAfterAFailedRun) {
    Open(std::make_unique<CFailingDiscovery>(
        std::make_exception_ptr(CException("Getting adaptor information failed.")),
        std::vector<TDiscoveredInterface>{k192_168_1_50, k10_0_0_7}));
    ASSERT_EQ(view.messages.size(), 1U);
    logic->btnDiscoverClick();
    EXPECT_EQ(view.lines, (std::vector<std::string>{"10.0.0.7 at MAC 00:20:4a:00:00:01",
                                                    "192.168.1.50 at MAC 0a:1b:2c:3d:4e:5f"}));
    view.DoubleClickLine(1);
    EXPECT_EQ(logic->SelectedIP(), "192.168.1.50");
    EXPECT_EQ(view.messages.size(), 1U);
}

TEST_F(DiscoveryDialogLogicTest, AFailedRunAfterALineWasChosenLeavesNothingToChoose) {
    // The fake fails its second run.
    Open({{k10_0_0_7}});
    view.ClickLine(0);
    logic->btnDiscoverClick();
    EXPECT_EQ(view.messages, std::vector<std::string>{"Getting adaptor information failed."});
    EXPECT_TRUE(view.lines.empty());
    EXPECT_FALSE(view.okEnabled);
    logic->btnOKClick();
    EXPECT_TRUE(view.closedWith.empty());
    EXPECT_TRUE(logic->SelectedIP().empty());
}

TEST_F(DiscoveryDialogLogicTest, TheDiscoveryLivesAsLongAsTheDialog) {
    Open({{k10_0_0_7}});
    EXPECT_FALSE(sourceDestroyed);
    logic.reset();
    EXPECT_TRUE(sourceDestroyed);
}

} // namespace
