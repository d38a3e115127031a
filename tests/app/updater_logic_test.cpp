// The updater window's logic without any window: a scripted view stands in for it.

#include "app/logic/switches.h"
#include "app/logic/updater_logic.h"
#include "common/update_messages.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"
#include "tests/app/app_test_files.h"
#include "tests/app/scripted_view.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class UpdaterLogicTest : public testing::Test {
protected:
    void SetUp() override {
        // Both files are made from the same SmallImage(), so imageFile can also be used to check
        // the flash after a load of the embedded image.
        WriteWholeFile(imageFile, SmallImage());
        WriteResourceFile(resourceFile, SmallImage(), std::string("3.4.0"));
    }

    // Makes the logic over a fresh view and runs the window's creation and the start-up with the switches.
    // The view's answers are scripted before, as switch runs ask inside the start-up.
    CUpdaterLogic& Start(const std::vector<std::string>& switches = {}) {
        logic = std::make_unique<CUpdaterLogic>(view, broadcast);
        view.SetLogic(logic.get());
        logic->resourceInstance = resourceFile;
        logic->resourceSource = resourceFile;
        logic->mutexPath = folder / "DIDFWUpdateMutex";
        logic->portEnumerator = [](std::vector<std::string>* names, std::vector<std::string>* descriptions) {
            *names = {"ttyUSB0", "ttyS0"};
            *descriptions = {"FT232R USB UART", ""};
        };
        logic->confirmationTiming.bound = confirmationBound;
        logic->FormCreate();
        logic->ProcessStartup(CSwitches(switches));
        return *logic;
    }

    void Reset() {
        // The logic works on the view and the broadcast, so it goes before they are replaced. The
        // new view has no answers, records or event handler left from the last row. The flash file
        // goes last, after the simulator, so that a load that fails in the next row cannot be
        // verified against an old image.
        logic.reset();
        view = CScriptedView();
        broadcast = CRecordingBroadcast();
        simulator.reset();
        std::filesystem::remove(flashFile);
    }

    // A didfw-sim on loopback; the switches that point the IP run at it, followed by more.
    std::vector<std::string> AtSimulator(std::vector<std::string> options,
                                         const std::vector<std::string>& more) {
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--flash", flashFile.string()});
        // Starts the device as well as building the switches, so it is called once for each run.
        // The port is known only after the process is up, as 0 asks the system for a free one.
        simulator = std::make_unique<CSimulatorProcess>(options);
        std::vector<std::string> switches{"/IP:127.0.0.1", "/Port:" + simulator->TcpPort()};
        switches.insert(switches.end(), more.begin(), more.end());
        return switches;
    }

    // The simulator's own check that its flash holds the image, as it would after a real load.
    bool FlashHolds(const std::filesystem::path& image) const {
        return RunSimulator({"verify", "--flash", flashFile.string(), "--image", image.string()})
                   .exitStatus == 0;
    }

    CTemporaryFolder folder;
    std::filesystem::path imageFile = folder / "small.s37";
    std::filesystem::path resourceFile = folder / "didfwupdate";
    std::filesystem::path flashFile = folder / "flash.bin";
    CScriptedView view;
    CRecordingBroadcast broadcast;
    std::unique_ptr<CUpdaterLogic> logic;
    std::unique_ptr<CSimulatorProcess> simulator;
    // How long a run waits for the restarted device: short, as no case needs the 30 s of the window.
    std::chrono::milliseconds confirmationBound{2000};
};

TEST_F(UpdaterLogicTest, IPRunLoadsTheEmbeddedImageAndReportsEachNewPercentageOnce) {
    view.Answer(true);
    CUpdaterLogic& updater = Start(AtSimulator({"--firmware-version", "3.3.0"}, {}));
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    ASSERT_EQ(view.shown.size(), 2U);
    EXPECT_EQ(view.shown[0].kind, EPromptKind::Warning);
    EXPECT_EQ(view.shown[0].text, UpdateMessages::kDamageWarning);
    EXPECT_EQ(view.shown[1].text, kLoadComplete);
    EXPECT_EQ(view.unexpectedQuestions, 0);
    EXPECT_TRUE(FlashHolds(imageFile));
    EXPECT_EQ(view.runButtonsEnabled, (std::vector<bool>{false, true}));

    ASSERT_FALSE(view.progress.empty());
    EXPECT_EQ(view.progress.back(), 100);
    EXPECT_EQ(view.percentTexts.back(), "100 %");
    EXPECT_NE(view.progress.front(), 0) << "the bar stood at 0 already";
    for (std::size_t i = 1; i < view.progress.size(); ++i) {
        EXPECT_NE(view.progress[i], view.progress[i - 1]) << "at report " << i;
    }
    EXPECT_EQ(broadcast.sent, view.progress);
    // Once for each new percentage at least; the window also handles its events while the link waits.
    EXPECT_GE(view.eventsProcessed, static_cast<int>(view.progress.size()));
}

TEST_F(UpdaterLogicTest, ProgressActsOnlyOnANewPercentage) {
    struct TRow {
        const char* description;
        std::vector<int> reports;
        std::vector<int> shown;
    };
    // A report counts when it differs from the last one, not when it is higher. In {100, 0, 0, 1}
    // the first 0 is shown because it follows 100, the second is dropped, and 1 is shown. A lone 0
    // does nothing because the bar starts at 0.
    const TRow rows[] = {
        {"the first 0 after start-up", {0}, {}},
        {"repeats", {5, 5, 7, 7, 7, 100, 100}, {5, 7, 100}},
        {"a new run starts below the last one", {100, 0, 0, 1}, {100, 0, 1}},
    };
    for (const TRow& row : rows) {
        CUpdaterLogic& updater = Start();
        for (const int percent : row.reports) {
            CUpdaterLogic::UpdateProgress(&updater, percent);
        }
        std::vector<std::string> texts;
        for (const int percent : row.shown) {
            texts.push_back(std::to_string(percent) + " %");
        }
        EXPECT_EQ(view.progress, row.shown) << row.description;
        EXPECT_EQ(view.percentTexts, texts) << row.description;
        EXPECT_EQ(broadcast.sent, row.shown) << row.description;
        EXPECT_EQ(view.eventsProcessed, static_cast<int>(row.shown.size())) << row.description;
        // The next row needs a new logic, as the old one still remembers its last percentage and
        // would drop a first report equal to it.
        Reset();
    }
}

// A load that fails is reported, never followed by "Firmware load complete.", and gives the buttons back;
// an unattended run ends the program with its outcome.
TEST_F(UpdaterLogicTest, RunOutcomes) {
    struct TRow {
        const char* description;
        std::vector<std::string> faults;
        bool unattended;
        bool loaded;
    };
    const TRow rows[] = {
        {"attended, erase refused", {"--fault-wrong-reply", "EM"}, false, false},
        {"unattended, loader start refused", {"--fault-wrong-reply", "GLDN"}, true, false},
        {"unattended, loaded", {}, true, true},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> more{"/NoWarning"};
        if (row.unattended) {
            more.insert(more.end(), {"/LIP", "/QUIT"});
        }
        CUpdaterLogic& updater = Start(AtSimulator(row.faults, more));
        // In the unattended rows the run has already taken place inside Start; a click here would
        // start a second one and spoil the counts below.
        if (!row.unattended) {
            EXPECT_EQ(updater.btnUpdateUniversalClick(EUpdateButton::IP), row.loaded) << row.description;
        }
        // The row that loads is unattended, and "QUIT" leaves out the end message, so success
        // shows nothing. Each failure shows exactly its error.
        EXPECT_EQ(view.shown.size(), row.loaded ? 0U : 1U) << row.description;
        for (const std::string& text : view.Texts()) {
            EXPECT_NE(text, kLoadComplete) << row.description;
        }
        EXPECT_EQ(view.runButtonsEnabled, (std::vector<bool>{false, true})) << row.description;
        EXPECT_EQ(FlashHolds(imageFile), row.loaded) << row.description;
        EXPECT_FALSE(updater.RunInProgress()) << row.description;
        EXPECT_EQ(updater.TerminationRequested(), row.unattended) << row.description;
        EXPECT_EQ(view.middlePanelHidden, row.unattended) << row.description;
        if (row.unattended) {
            EXPECT_TRUE(view.closed) << row.description;
            // The view is told the same status that the logic reports: 0 after a load and 1 after
            // a failed one.
            EXPECT_EQ(view.endStatus, row.loaded ? 0 : 1) << row.description;
            EXPECT_EQ(updater.ExitStatus(), row.loaded ? 0 : 1) << row.description;
        }
        Reset();
    }
}

// After "CC" the device restarts: an unattended run ends with what the restarted device answered, and the
// window says it where the device's version is shown.
TEST_F(UpdaterLogicTest, TheRestartedDeviceDecidesTheRunsOutcome) {
    const std::string delivered = "The whole image and the end of the load (\"CC\") were delivered, but ";
    struct TRow {
        const char* description;
        std::vector<std::string> simulator;
        std::vector<std::string> switches;
        int exitStatus;
        std::vector<std::string> shown;
        std::string deviceVersion; // the last text of the device's version place
    };
    const TRow rows[] = {
        {"the embedded firmware's version", {}, {}, 0, {}, "Device firmware: 3.4.0 (confirmed)"},
        {"the old version",
         {"--fault-restart", "old"},
         {},
         10,
         {"The device restarted with firmware 3.3.0, not 3.4.0: the new firmware did not start.\n\nSwitch "
          "the "
          "device off and on; if it still runs 3.3.0, update it again."},
         "Device firmware: 3.3.0 (not the new one)"},
        {"silence",
         {"--fault-restart", "never"},
         {},
         11,
         {delivered + "the device did not answer within 2 seconds of its restart, so whether it runs the new "
                      "firmware is not known.\n\nThe device may need to be switched off and on to start the "
                      "new firmware."},
         "Device firmware: not confirmed"},
        {"bytes that read as no version",
         {"--fault-restart", "garbage"},
         {},
         11,
         {delivered +
          "nothing the device answered within 2 seconds of its restart read as a firmware version, "
          "so whether it runs the new firmware is not known.\n\nThe device may need to be "
          "switched off and on to start the new firmware."},
         "Device firmware: not confirmed"},
        {"no confirmation asked for",
         {"--fault-restart", "never"},
         {"/NoConfirm"},
         0,
         {},
         "Device firmware: 3.3.0"},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> switches{"/NoWarning", "/LIP", "/QUIT"};
        switches.insert(switches.end(), row.switches.begin(), row.switches.end());
        std::vector<std::string> options{"--firmware-version", "3.3.0"};
        options.insert(options.end(), row.simulator.begin(), row.simulator.end());
        const CUpdaterLogic& updater = Start(AtSimulator(options, switches));
        EXPECT_EQ(view.endStatus, row.exitStatus) << row.description;
        EXPECT_EQ(updater.ExitStatus(), row.exitStatus) << row.description;
        EXPECT_EQ(view.Texts(), row.shown) << row.description;
        ASSERT_FALSE(view.deviceVersionTexts.empty()) << row.description;
        EXPECT_EQ(view.deviceVersionTexts.back(), row.deviceVersion) << row.description;
        EXPECT_TRUE(FlashHolds(imageFile)) << row.description << ": the image reached the device";
        EXPECT_EQ(view.runButtonsEnabled, (std::vector<bool>{false, true})) << row.description;
        Reset();
    }

    // Attended, the end message says what was confirmed, or that nothing was asked.
    const std::string complete = "Firmware load complete.\n\n";
    const std::string close = "\n\nYou can now close this updater program.";
    struct TAttended {
        const char* description;
        std::vector<std::string> switches;
        std::string shown;
    };
    const TAttended attended[] = {
        {"confirmed", {"/NoWarning"}, complete + "The device now runs firmware 3.4.0." + close},
        {"no confirmation asked for",
         {"/NoWarning", "/NoConfirm"},
         complete +
             "Not confirmed: the device was not asked which firmware it runs after its restart "
             "(/NoConfirm)." +
             close},
    };
    for (const TAttended& run : attended) {
        CUpdaterLogic& updater = Start(AtSimulator({}, run.switches));
        EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP)) << run.description;
        EXPECT_EQ(view.Texts(), std::vector<std::string>{run.shown}) << run.description;
        Reset();
    }
}

TEST_F(UpdaterLogicTest, DowngradeIsAskedAndTheAnswerDecides) {
    struct TRow {
        const char* description;
        const char* deviceVersion;
        std::optional<bool> answer; // nothing: no question is expected
    };
    const TRow rows[] = {
        {"newer device, answered No", "3.5.0", false},
        {"newer device, answered Yes", "4.0.0", true},
        {"same version: no question", "3.4.0", std::nullopt},
    };
    for (const TRow& row : rows) {
        if (row.answer) {
            view.Answer(*row.answer);
        }
        // "QUIT" leaves out the end message, so that the question is all there is to see.
        CUpdaterLogic& updater =
            Start(AtSimulator({"--firmware-version", row.deviceVersion}, {"/NoWarning", "/QUIT"}));
        const bool loaded = updater.btnUpdateUniversalClick(EUpdateButton::IP);
        EXPECT_EQ(loaded, row.answer.value_or(true)) << row.description;
        EXPECT_EQ(FlashHolds(imageFile), loaded) << row.description;
        // The window handles its events during the version query, so its run buttons are off from the first
        // wait on, whatever the answer; they come back after it.
        EXPECT_EQ(view.runButtonsEnabled, (std::vector<bool>{false, true})) << row.description;
        ASSERT_EQ(view.shown.size(), row.answer ? 1U : 0U) << row.description;
        if (row.answer) {
            EXPECT_EQ(view.shown[0].kind, EPromptKind::Confirmation);
            EXPECT_TRUE(view.shown[0].question);
            EXPECT_EQ(view.shown[0].instruction, "Firmware downgrade.");
            EXPECT_EQ(view.shown[0].text, UpdateMessages::kDowngradeQuestion);
        }
        Reset();
    }
}

// A device that says nothing keeps the run waiting 10 s for the mode switch: the window goes on handling
// its events all that time, shows what the run waits for, and its message says what the silence may mean.
TEST_F(UpdaterLogicTest, TheWindowHandlesItsEventsWhileASilentDeviceIsAwaited) {
    CUpdaterLogic& updater = Start(AtSimulator({"--fault-silent-step", "gsetM"}, {"/NoWarning"}));
    const std::string where = "127.0.0.1:" + simulator->TcpPort();
    std::vector<std::chrono::steady_clock::time_point> handled;
    view.onEvents = [&handled] { handled.push_back(std::chrono::steady_clock::now()); };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    const auto end = std::chrono::steady_clock::now();
    EXPECT_GE(end - start, std::chrono::seconds(10)) << "the mode switch's whole wait";
    ASSERT_FALSE(handled.empty());
    // Measured from the click to the end: no stretch of the wait goes without the window's events.
    handled.insert(handled.begin(), start);
    handled.push_back(end);
    std::chrono::steady_clock::duration longest{};
    for (std::size_t index = 1; index < handled.size(); ++index) {
        longest = std::max(longest, handled[index] - handled[index - 1]);
    }
    EXPECT_LT(longest, std::chrono::milliseconds(250))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms without events";
    EXPECT_EQ(view.deviceVersionTexts,
              (std::vector<std::string>{"", "Connecting to " + where + "\u2026",
                                        "Asking " + where + " for its version\u2026", ""}));
    EXPECT_EQ(view.Texts(),
              std::vector<std::string>{"Could not switch to GL Protocol Mode. Aborting.\n\nNothing "
                                       "answered at " +
                                       where +
                                       " within 10 s: is this the interface's address and port?\n"
                                       "Discover finds the interfaces on the local networks."});
    EXPECT_EQ(view.runButtonsEnabled, (std::vector<bool>{false, true})) << "off while events are handled";
}

// While it loads, the window shows which device it loads and what that device ran; after the run, what it
// runs now.
TEST_F(UpdaterLogicTest, TheDevicesPlaceShowsTheTargetAndItsFirmwareThroughTheRun) {
    CUpdaterLogic& updater = Start(AtSimulator({"--firmware-version", "3.3.0"}, {"/NoWarning", "/QUIT"}));
    const std::string where = "127.0.0.1:" + simulator->TcpPort();
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    EXPECT_EQ(view.deviceVersionTexts,
              (std::vector<std::string>{
                  "", "Connecting to " + where + "\u2026", "Asking " + where + " for its version\u2026",
                  "Device firmware: 3.3.0", "Loading " + where + " (it runs 3.3.0)",
                  "Waiting for " + where + " to restart\u2026", "Device firmware: 3.4.0 (confirmed)",
                  "Device firmware: 3.4.0 (confirmed)"}));
}

// The window is still in use while the load lets it handle its events: a close request then is refused,
// and the same request after the run ends the program.
TEST_F(UpdaterLogicTest, CloseRequestDuringARunIsRefused) {
    CUpdaterLogic& updater = Start(AtSimulator({}, {"/NoWarning"}));
    std::vector<bool> closeAnswers;
    // Called whenever the logic lets the view handle its events, which is once for each new
    // percentage, so the close request is made again and again in the middle of the load.
    view.onEvents = [&] { closeAnswers.push_back(updater.RequestClose()); };
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    ASSERT_FALSE(closeAnswers.empty());
    // The expected list has the same length and holds only false, so a single accepted request is
    // enough to fail. The ASSERT above keeps an empty list from passing.
    EXPECT_EQ(closeAnswers, std::vector<bool>(closeAnswers.size(), false));
    EXPECT_FALSE(updater.TerminationRequested());
    EXPECT_FALSE(view.endStatus);
    EXPECT_TRUE(FlashHolds(imageFile));

    updater.btnQuitClick();
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(view.endStatus, 0);
}

TEST_F(UpdaterLogicTest, SwitchRuns) {
    const std::string missing = (folder / "missing.s37").string();
    const std::string alreadyRunning =
        "It appears that the firmware updater is already running.\nUse of multiple "
        "instances of the updater is not desirable.\nThis instance will now "
        "terminate.\n";
    struct TRow {
        const char* description;
        std::vector<std::string> switches;
        std::vector<std::string> shown;
        std::optional<int> exitStatus; // nothing: the window stays open
        bool middlePanelHidden;
        bool lockHeldElsewhere = false;
        std::filesystem::path file = {}; // checked for fileExists when given
        bool fileExists = false;
    };
    const TRow rows[] = {
        {"DeleteOld removes the old copy, before the lock and instead of every other switch",
         {"/deleteold", "/LIP", "/QUIT"},
         {"Old EXE removed, patching complete."},
         0,
         true,
         true,
         folder / "didfwupdate.OLD",
         false},
        {"second instance: refused before any switch",
         {"/Encrypt:" + imageFile.string(), "/LIP", "/QUIT"},
         {alreadyRunning},
         2,
         false,
         true,
         folder / "small.enc",
         false},
        {"Patch without version",
         {"/Patch", "/FileName:" + imageFile.string()},
         {"Version must be specified when patching."},
         3,
         false},
        {"Patch without file name",
         {"/Patch", "/Version:3.5.0"},
         {"Filename must be specified when patching."},
         3,
         false},
        {"Encrypt runs alone, LC is not looked at",
         {"/Encrypt:" + imageFile.string(), "/LC"},
         {},
         0,
         true,
         false,
         folder / "small.enc",
         true},
        {"Encrypt of a missing file",
         {"/Encrypt:" + missing},
         {"Error opening source file.\n" + missing + ": No such file or directory"},
         3,
         true},
        {"LC with LIP: the COM run only, and the window stays",
         {"/LC", "/LIP", "/ComPort:" + missing},
         {std::string(UpdateMessages::kSerialPreparation)},
         std::nullopt,
         true},
        {"Invisible: the window is never shown", {"/Invisible"}, {}, std::nullopt, false},
        {"LIP with QUIT at an address that cannot be meant",
         {"/IP:localhost", "/LIP", "/QUIT"},
         {"The IP address \"localhost\" is not an IPv4 address: four numbers from 0 to 255 separated by "
          "dots, "
          "such as 192.168.1.50."},
         1,
         true},
    };
    for (const TRow& row : rows) {
        WriteWholeFile(folder / "didfwupdate.OLD", "previous executable");
        std::optional<CSingleInstanceLock> otherInstance;
        if (row.lockHeldElsewhere) {
            otherInstance.emplace(folder / "DIDFWUpdateMutex");
            ASSERT_EQ(otherInstance->Acquire(), CSingleInstanceLock::EResult::Acquired) << row.description;
        }
        const CUpdaterLogic& updater = Start(row.switches);
        EXPECT_EQ(view.Texts(), row.shown) << row.description;
        EXPECT_EQ(updater.TerminationRequested(), row.exitStatus.has_value()) << row.description;
        EXPECT_EQ(view.endStatus, row.exitStatus) << row.description;
        EXPECT_EQ(view.middlePanelHidden, row.middlePanelHidden) << row.description;
        // Shown once the lock is taken: a second instance (and "DeleteOld") says its word without a window.
        const bool invisible = std::ranges::find(row.switches, "/Invisible") != row.switches.end();
        EXPECT_EQ(view.shownForm, !row.lockHeldElsewhere && !invisible) << row.description;
        if (!row.file.empty()) {
            EXPECT_EQ(std::filesystem::exists(row.file), row.fileExists) << row.description;
        }
        Reset();
    }
}

// "Old EXE removed" is said only when it was: a copy that is not there is said to be missing, and a folder
// that bears its name stays where it is.
TEST_F(UpdaterLogicTest, DeleteOldSaysWhatItRemoved) {
    const std::filesystem::path old = folder / "didfwupdate.OLD";
    Start({"/DeleteOld"});
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Patching complete. There was no old EXE to remove (" +
                                                     old.string() + ")."});
    EXPECT_EQ(view.endStatus, 0);
    Reset();

    std::filesystem::create_directory(old);
    Start({"/DeleteOld"});
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Patching complete, but the old EXE was not removed: " +
                                                     old.string() + " is a folder, which is left as it is."});
    EXPECT_TRUE(std::filesystem::is_directory(old));
    Reset();
}

// The window's commands write files as didfw does, through the same writer: what stands at an output's
// name and is no regular file stays, and so does an input that an output would replace.
TEST_F(UpdaterLogicTest, FileCommandsRefuseOutputsThatAreNoRegularFileOrAnInput) {
    const std::filesystem::path image = folder / "image.s37";
    const std::filesystem::path oldExecutable = folder / "didfwupdate.OLD";
    struct TRow {
        const char* description;
        std::function<void()> prepare;
        std::vector<std::string> switches;
        std::string shownStart;
        std::filesystem::path kept; // still of its kind (or content) afterwards
        std::filesystem::file_type keptType;
    };
    const TRow rows[] = {
        {"Encrypt into a named pipe",
         [&] { ASSERT_EQ(::mkfifo((folder / "image.enc").c_str(), 0644), 0); },
         {"/Encrypt:" + image.string()},
         "Could not create output file.\n" + (folder / "image.enc").string() +
             " is a named pipe (FIFO), not a regular file",
         folder / "image.enc",
         std::filesystem::file_type::fifo},
        {"Decrypt into a link to standard output",
         [&] { std::filesystem::create_symlink("/proc/self/fd/1", folder / "image.rec"); },
         {"/Decrypt:" + image.string()},
         "Could not create output file.\n" + (folder / "image.rec").string() + " leads to /proc/self/fd/1",
         folder / "image.rec",
         std::filesystem::file_type::symlink},
        {"Patch over a named pipe where the new executable goes",
         [&] { ASSERT_EQ(::mkfifo((folder / "didfwupdate.NEW").c_str(), 0644), 0); },
         {"/Patch", "/Version:3.5.0", "/FileName:" + image.string()},
         "Can't create new executable.\n" + (folder / "didfwupdate.NEW").string() +
             " is a named pipe (FIFO), not a regular file",
         folder / "didfwupdate.NEW",
         std::filesystem::file_type::fifo},
        {"Patch with the old executable's name as the image",
         [&] { WriteWholeFile(oldExecutable, SmallImage()); },
         {"/Patch", "/Version:3.5.0", "/FileName:" + oldExecutable.string()},
         "Can't create new executable.\nThe old executable " + oldExecutable.string() +
             " is the same file as the image",
         oldExecutable,
         std::filesystem::file_type::regular},
    };
    const std::string executable = ReadWholeFile(resourceFile);
    for (const TRow& row : rows) {
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            if (entry.path() != resourceFile) {
                std::filesystem::remove(entry.path());
            }
        }
        WriteWholeFile(image, SmallImage());
        row.prepare();
        Start(row.switches);
        ASSERT_EQ(view.Texts().size(), 1U) << row.description;
        EXPECT_TRUE(view.Texts().front().starts_with(row.shownStart))
            << row.description << ": " << view.Texts().front();
        EXPECT_EQ(view.endStatus, 3) << row.description;
        EXPECT_EQ(std::filesystem::symlink_status(row.kept).type(), row.keptType) << row.description;
        EXPECT_EQ(ReadWholeFile(resourceFile), executable) << row.description;
        EXPECT_EQ(ReadWholeFile(image), SmallImage()) << row.description;
        if (row.keptType == std::filesystem::file_type::regular) {
            EXPECT_EQ(ReadWholeFile(row.kept), SmallImage()) << row.description;
        }
        Reset();
    }
}

TEST_F(UpdaterLogicTest, PresetsGoIntoTheView) {
    // "/IP" is given twice and the first one has to reach the view. The port "/dev/pts/9" is not
    // among the two that the enumerator reports.
    CUpdaterLogic& updater = Start({"/NoWarning", "/IP:10.0.0.1", "/IP:10.0.0.2", "/Port:4001",
                                    "/FileName:" + imageFile.string(), "/ComPort:/dev/pts/9"});
    EXPECT_FALSE(updater.ShowWarnings());
    EXPECT_FALSE(updater.TerminationRequested());
    EXPECT_TRUE(view.shown.empty());
    EXPECT_EQ(view.ipAddress, "10.0.0.1");
    EXPECT_EQ(view.port, "4001");
    EXPECT_EQ(view.fileName, imageFile.string());
    // Naming a file also turns the choice away from the embedded image and enables the button for
    // choosing a file.
    EXPECT_FALSE(view.useBuiltin);
    EXPECT_TRUE(view.chooseFileEnabled);
    // The sorted list, and a port that it does not know added to it and chosen.
    EXPECT_EQ(view.portEntries,
              (std::vector<std::string>{"ttyS0: ", "ttyUSB0: FT232R USB UART", "/dev/pts/9"}));
    // Index 2 is the entry added behind the two sorted ones.
    EXPECT_EQ(view.selectedPort, 2);
    EXPECT_EQ(updater.SerialPortName(), "/dev/pts/9");
    view.selectedPort = 1;
    // The entry reads "ttyUSB0: FT232R USB UART", but a run needs the bare port name, so the
    // description is cut off. An entry without one, such as "/dev/pts/9", comes back whole.
    EXPECT_EQ(updater.SerialPortName(), "ttyUSB0");
}

// An image the load would write wrongly is refused before anything reaches the device: data above FFFF
// (the window has no way to load them at their low 16 bits), and a damaged file when nobody can be asked.
TEST_F(UpdaterLogicTest, ImagesThatWouldLoadWronglyAreRefused) {
    struct TRow {
        const char* description;
        std::string image;
        std::vector<std::string> switches;
        std::vector<std::string> said; // parts of the one message shown
    };
    const std::string damaged = "S1060100AABBCCC7\nS1060104AABBCC00\n";
    const TRow rows[] = {
        {"data above FFFF",
         "S1040200AA4F\nS206012345AABB2B\n",
         {"/NoWarning"},
         {"Line 2 ", "12345", "above FFFF"}},
        {"damaged, without warnings", damaged, {"/NoWarning"}, {"bad.s37", "Line 2 ", "00", "C3"}},
        {"damaged, unattended", damaged, {"/QUIT"}, {"bad.s37", "Line 2 ", "00", "C3"}},
    };
    for (const TRow& row : rows) {
        const std::filesystem::path image = folder / "bad.s37";
        WriteWholeFile(image, row.image);
        std::vector<std::string> more = row.switches;
        more.push_back("/FileName:" + image.string());
        view.Answer(true); // the damage warning, when it is shown
        CUpdaterLogic& updater = Start(AtSimulator({}, more));
        EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP)) << row.description;
        EXPECT_FALSE(std::filesystem::exists(flashFile)) << row.description << ": nothing was loaded";
        ASSERT_FALSE(view.shown.empty()) << row.description;
        EXPECT_FALSE(view.shown.back().question) << row.description;
        for (const std::string& part : row.said) {
            EXPECT_NE(view.shown.back().text.find(part), std::string::npos)
                << row.description << ": " << view.shown.back().text;
        }
        EXPECT_EQ(view.unexpectedQuestions, 0) << row.description;
        Reset();
    }
}

// A damaged file is loaded only when the user says so to a question whose default is No.
TEST_F(UpdaterLogicTest, DamagedImageIsLoadedOnlyAfterAYes) {
    const std::filesystem::path image = folder / "damaged.s37";
    WriteWholeFile(image, "S1060100AABBCCC7\nS1060104AABBCC00\n");
    // The same bytes with the checksum that matches them, for the simulator's check of its flash.
    const std::filesystem::path sound = folder / "sound.s37";
    WriteWholeFile(sound, "S1060100AABBCCC7\nS1060104AABBCCC3\n");
    for (const bool yes : {false, true}) {
        view.Answer(true).Answer(yes);
        CUpdaterLogic& updater = Start(AtSimulator({}, {"/FileName:" + image.string()}));
        EXPECT_EQ(updater.btnUpdateUniversalClick(EUpdateButton::IP), yes);
        EXPECT_EQ(FlashHolds(sound), yes);
        ASSERT_GE(view.shown.size(), 2U);
        const auto& question = view.shown[1];
        EXPECT_TRUE(question.question);
        EXPECT_TRUE(question.defaultNo) << "an Enter must not load a damaged file";
        EXPECT_NE(question.text.find("damaged.s37"), std::string::npos) << question.text;
        EXPECT_NE(question.text.find("damaged"), std::string::npos) << question.text;
        EXPECT_EQ(view.unexpectedQuestions, 0);
        Reset();
    }
}

// An embedded version text that is no version ("-1.0.0" once read as 255.0.0) is unknown: the built-in
// image is not preselected, and loading it asks the downgrade question, as a garbled device reply does.
TEST_F(UpdaterLogicTest, EmbeddedVersionThatIsNoVersionIsAskedAbout) {
    for (const char* versionText : {"-1.0.0", "3.4.-1", "259.0.0"}) {
        WriteResourceFile(resourceFile, SmallImage(), std::string(versionText));
        view.Answer(false);
        CUpdaterLogic& updater = Start(AtSimulator({"--version", "3.4.0"}, {"/NoWarning"}));
        EXPECT_FALSE(view.useBuiltin) << versionText;
        view.useBuiltin = true;
        updater.chkUseBuiltinClick();
        EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP)) << versionText;
        EXPECT_FALSE(std::filesystem::exists(flashFile)) << versionText;
        ASSERT_EQ(view.shown.size(), 1U) << versionText;
        EXPECT_TRUE(view.shown[0].question) << versionText;
        EXPECT_EQ(view.shown[0].instruction, "Firmware downgrade.") << versionText;
        Reset();
    }
}

} // namespace

namespace {

// A program of the package manager's is its to replace: /Patch says so, and how to get a patched copy,
// before it reads or writes anything.
TEST_F(UpdaterLogicTest, PatchOfAPackagedProgramSaysHowToGetAPatchedCopyAndChangesNothing) {
    const std::filesystem::path database = folder / "dpkg-info";
    std::filesystem::create_directory(database);
    WriteWholeFile(database / "didfwupdate.list", "/.\n/usr\n/usr/bin\n" + resourceFile.string() + "\n");
    const std::string before = ReadWholeFile(resourceFile);
    logic = std::make_unique<CUpdaterLogic>(view, broadcast);
    view.SetLogic(logic.get());
    logic->resourceInstance = resourceFile;
    logic->resourceSource = resourceFile;
    logic->mutexPath = folder / "DIDFWUpdateMutex";
    logic->packageDatabase = database;
    logic->portEnumerator = [](std::vector<std::string>*, std::vector<std::string>*) {};
    logic->FormCreate();
    logic->ProcessStartup(CSwitches({"/Patch", "/Version:3.5.0", "/FileName:" + imageFile.string()}));

    const std::string program = resourceFile.string();
    EXPECT_EQ(view.Texts(), std::vector<std::string>{
                                "/Patch cannot replace " + program +
                                ": it was installed by the package manager (package didfwupdate), which "
                                "owns the file.\nTo get a patched copy, write one with didfw and start that "
                                "instead:\n  didfw patch --exe " +
                                program + " --image " + imageFile.string() +
                                " --version 3.5.0 --output didfwupdate-3.5.0\nNothing was changed."});
    EXPECT_EQ(logic->ExitStatus(), 3);
    EXPECT_TRUE(logic->TerminationRequested());
    EXPECT_EQ(ReadWholeFile(resourceFile), before);
    EXPECT_FALSE(std::filesystem::exists(folder / "didfwupdate.NEW"));
    EXPECT_TRUE(view.progress.empty()) << "nothing was begun";
}

} // namespace
