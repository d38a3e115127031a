// Update runs over a scripted view against a device of the test's own: a didfw-sim, a listener that no run
// may reach, or one that hangs up. What each run asks and says, what reaches the device, and what stays of
// the window.

#include "app/logic/exit_status.h"
#include "packaging/firmware_files.h"
#include "support/loopback_listener.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/test_stream.h"
#include "tests/app/logic_startup_fixture.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

class UpdaterDeviceRunTest : public CLogicStartupFixture {
protected:
    CSimulatorProcess& StartSimulator(std::vector<std::string> options) {
        options.insert(options.end(),
                       {"--tcp", "127.0.0.1:0", "--flash", flashFile.string(), "--log", logFile.string()});
        simulator = std::make_unique<CSimulatorProcess>(options);
        return *simulator;
    }

    // The IP run's switches for the running simulator.
    std::vector<std::string> AtSimulator(std::vector<std::string> more = {}) const {
        std::vector<std::string> switches{"/IP:127.0.0.1", "/Port:" + simulator->TcpPort()};
        switches.insert(switches.end(), more.begin(), more.end());
        return switches;
    }

    // The simulator's own check that its flash holds the image, as it would after a real load.
    bool FlashHolds(const std::filesystem::path& image) const {
        return RunSimulator({"verify", "--flash", flashFile.string(), "--image", image.string()})
                   .exitStatus == 0;
    }

    // Before the load: after it, the restarted device is asked again to confirm it.
    bool DeviceWasAskedForItsVersionBeforeTheLoad() const {
        const std::string log = ReadWholeFile(logFile);
        return log.find("in 67 69 66 65") < log.find("in 45 4D");
    }

    // The run buttons start enabled; what the logic last set them to.
    bool RunButtonsEnabled() const { return view.runButtonsEnabled.empty() || view.runButtonsEnabled.back(); }
    // The progress bar starts at 0; where the logic last set it.
    int ProgressShown() const { return view.progress.empty() ? 0 : view.progress.back(); }

    std::filesystem::path flashFile = folder / "flash.bin";
    std::filesystem::path logFile = folder / "sim.log";
    std::unique_ptr<CSimulatorProcess> simulator;
};

TEST_F(UpdaterDeviceRunTest, IPRunLoadsTheEmbeddedImage) {
    StartSimulator({"--firmware-version", "3.3.0"});
    CUpdaterLogic& updater = Start(AtSimulator());
    view.Answer(true);
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    ASSERT_EQ(view.Texts().size(), 2U);
    EXPECT_EQ(view.Texts()[0].rfind(kDamageWarningStart, 0), 0U);
    EXPECT_EQ(view.Texts()[1], kLoadComplete);
    EXPECT_EQ(view.unexpectedQuestions, 0);
    EXPECT_TRUE(DeviceWasAskedForItsVersionBeforeTheLoad());
    EXPECT_TRUE(FlashHolds(imageFile));
    EXPECT_EQ(ProgressShown(), 100);
    ASSERT_FALSE(view.percentTexts.empty());
    EXPECT_EQ(view.percentTexts.back(), "100 %");
    ASSERT_FALSE(view.deviceVersionTexts.empty());
    EXPECT_EQ(view.deviceVersionTexts.back(), "Device firmware: 3.4.0 (confirmed)");
    EXPECT_TRUE(RunButtonsEnabled());
}

TEST_F(UpdaterDeviceRunTest, EmbeddedImageIsTheOneReadAtStartUpEvenWhenTheFileIsReplacedSince) {
    StartSimulator({"--firmware-version", "3.3.0"});
    CUpdaterLogic& updater = Start(AtSimulator());
    // A package upgrade or a re-packaging replaces the executable while the window is open.
    WriteResourceFile(resourceFile,
                      std::string("S1060200112233"
                                  "91\nS9030000FC\n"),
                      std::string("3.0.0"));
    view.Answer(true);
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    EXPECT_EQ(updater.FirmwareVersionText(), "3.4.0");
    EXPECT_TRUE(FlashHolds(imageFile)) << "the image loaded is the one the window started with";
}

TEST_F(UpdaterDeviceRunTest, ComRunOverAPseudoTerminalLoadsAnImageFileWithoutAskingTheVersion) {
    const std::string link = (folder / "didsim-pty").string();
    // The device runs a newer firmware: with an image file that is no reason to ask.
    StartSimulator({"--pty", link, "--firmware-version", "4.0.0"});
    CUpdaterLogic& updater = Start({"/ComPort:" + link, "/FileName:" + imageFile.string()});
    view.Answer(true).Answer(true);
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::COM));
    ASSERT_EQ(view.Texts().size(), 3U);
    EXPECT_EQ(view.Texts()[0].rfind(kPreparationStart, 0), 0U);
    EXPECT_EQ(view.shown[0].kind, EPromptKind::Information);
    EXPECT_EQ(view.Texts()[1].rfind(kDamageWarningStart, 0), 0U);
    EXPECT_EQ(view.shown[1].kind, EPromptKind::Warning);
    EXPECT_EQ(view.Texts()[2], kLoadComplete);
    EXPECT_FALSE(DeviceWasAskedForItsVersionBeforeTheLoad());
    // A pseudo-terminal takes the end command at once; the simulator writes its flash when it has read the
    // command, which may be just after the run has ended.
    WaitForFile(
        logFile.string(),
        [](const std::string& text) { return text.find("flash written") != std::string::npos; },
        std::chrono::seconds(20));
    EXPECT_TRUE(FlashHolds(imageFile));
}

// A listener that no run may reach: after the run nothing may have connected to it.
class CWatchedPort {
public:
    std::string Port() const { return listener_.PortText(); }
    bool Reached() const {
        try {
            return listener_.Accept(std::chrono::milliseconds(0)).IsOpen();
        } catch (const std::system_error&) {
            return false;
        }
    }
    // Takes the next connection, reads the first command and hangs up, as a device that goes away. When
    // no run comes, the window's messages tell the test so.
    void HangUpAfterFirstCommand() {
        try {
            CTestStream connection(listener_.Accept(std::chrono::seconds(10)));
            connection.ReceiveOnce(std::chrono::seconds(10));
        } catch (const std::system_error&) {
        }
    }

private:
    CLoopbackListener listener_;
};

TEST_F(UpdaterDeviceRunTest, RunsThatEndBeforeTheLinkOpensNothing) {
    struct TRow {
        const char* description;
        bool comRun;
        std::vector<bool> answers; // true: Yes
        std::vector<std::string> switches;
        std::function<void()> prepare;
        std::vector<std::string> expectedAfterQuestions;
        std::size_t questions;
    };
    CWatchedPort port;
    const std::vector<std::string> atPort{"/IP:127.0.0.1", "/Port:" + port.Port(), "/ComPort:" + port.Port()};
    const std::string noFileChosen = "No file was chosen";
    const TRow rows[] = {
        {"preparation answered No", true, {false}, {}, {}, {}, 1},
        {"damage warning answered No (COM)", true, {true, false}, {}, {}, {}, 2},
        {"damage warning answered No (IP)", false, {false}, {}, {}, {}, 1},
        {"no embedded image",
         false,
         {true},
         {},
         [this] { WriteResourceFile(resourceFile, std::nullopt, std::string("3.4.0")); },
         {"Unable to open firmware resource."},
         1},
        {"no file chosen", false, {}, {"/NoWarning", "/FileName:"}, {}, {noFileChosen}, 0},
        {"file cannot be opened",
         false,
         {},
         {"/NoWarning", "/FileName:" + (folder / "missing.s37").string()},
         {},
         {"Unable to open file. \"" + (folder / "missing.s37").string() + "\" does not exist."},
         0},
        {"a folder is no file",
         false,
         {},
         {"/NoWarning", "/FileName:" + folder.Path().string()},
         {},
         {"Unable to open file. \"" + folder.Path().string() + "\" is a folder."},
         0},
    };
    for (const TRow& row : rows) {
        if (row.prepare) {
            row.prepare();
        }
        std::vector<std::string> switches = atPort;
        switches.insert(switches.end(), row.switches.begin(), row.switches.end());
        CUpdaterLogic& updater = Start(switches);
        for (const bool yes : row.answers) {
            view.Answer(yes);
        }
        EXPECT_FALSE(updater.btnUpdateUniversalClick(row.comRun ? EUpdateButton::COM : EUpdateButton::IP))
            << row.description;
        const std::vector<std::string> texts = view.Texts();
        ASSERT_EQ(texts.size(), row.questions + row.expectedAfterQuestions.size()) << row.description;
        EXPECT_EQ(
            std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(row.questions), texts.end()),
            row.expectedAfterQuestions)
            << row.description;
        EXPECT_FALSE(port.Reached()) << row.description;
        EXPECT_TRUE(RunButtonsEnabled()) << row.description;
        WriteResourceFile(resourceFile, SmallImage(), std::string("3.4.0"));
    }
}

// An image file that the check refuses is named, and said what it is when it is no image: one that was
// encrypted (with the window's own switch that decrypts it), or a file of another kind. Nothing is sent.
TEST_F(UpdaterDeviceRunTest, AnImageFileThatIsNoImageIsNamedAndSaidWhatItIs) {
    const std::filesystem::path plain = folder / "did.s37";
    WriteWholeFile(plain, "S00600004844521B\nS1060100AABBCCC7\nS9030000FC\n");
    EncryptFirmwareFile(plain.string());
    const std::string encrypted = (folder / "did.enc").string();
    const std::string foreign = (folder / "notes.pdf").string();
    WriteWholeFile(foreign, "%PDF-1.4\n%\xE2\xE3\n");
    const std::string broken = (folder / "broken.s37").string();
    WriteWholeFile(broken, "S1060100AABB\n");
    struct TRow {
        std::string file;
        std::string message;
        bool whole; // the message is all of it, not only its start
    };
    const TRow rows[] = {
        {encrypted,
         encrypted + ":\nInvalid object file format.\nThis is an encrypted image: `didfwupdate /Decrypt:" +
             encrypted + "` first, which writes the plain image to " + (folder / "did.rec").string() +
             ", and give that file instead.",
         true},
        {foreign,
         foreign +
             ":\nInvalid object file format.\nAn image is an S-record (.s37) or legacy text (.txt) file, "
             "whose first line begins with 'S' or '@'; this one begins with \"%PDF-1.4\".",
         true},
        // An image with a fault of its own gets the check's message after its name, and no advice.
        {broken, broken + ":\n", false},
    };
    CWatchedPort port;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.file);
        CUpdaterLogic& updater =
            Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + port.Port(), "/FileName:" + row.file});
        EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
        ASSERT_EQ(view.Texts().size(), 1U);
        const std::string shown = view.Texts()[0];
        if (row.whole) {
            EXPECT_EQ(shown, row.message);
        } else {
            EXPECT_EQ(shown.rfind(row.message, 0), 0U) << shown;
            EXPECT_EQ(shown.find("This is an encrypted image"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("An image is an"), std::string::npos) << shown;
        }
        EXPECT_FALSE(port.Reached());
        EXPECT_TRUE(RunButtonsEnabled());
    }
}

// An address or a port that cannot be meant is said before any question and nothing is opened; with
// "QUIT" the program ends as a failed run.
TEST_F(UpdaterDeviceRunTest, IPRunWithAnAddressOrPortThatCannotBeMeantSaysSoFirst) {
    CWatchedPort port;
    struct TRow {
        const char* description;
        std::string address;
        std::string port;
        std::string message;
    };
    const std::string badAddress =
        "The IP address \"192.168.1.300\" is not an IPv4 address: four numbers from 0 "
        "to 255 separated by dots, such as 192.168.1.50.";
    const std::string badPort = "The port \"65536\" is not a TCP port: a number from 1 to 65535.";
    const TRow rows[] = {
        {"octet above 255", "192.168.1.300", port.Port(), badAddress},
        {"a host name", "localhost", port.Port(),
         "The IP address \"localhost\" is not an IPv4 address: four "
         "numbers from 0 to 255 separated by dots, such as 192.168.1.50."},
        {"port above 65535", "127.0.0.1", "65536", badPort},
        {"port 0", "127.0.0.1", "0", "The port \"0\" is not a TCP port: a number from 1 to 65535."},
        {"both", "192.168.1.300", "65536", badAddress + "\n" + badPort},
        {"the window's first address", "0.0.0.0", port.Port(),
         "The IP address \"0.0.0.0\" is no device's address: it stands for this computer. Enter the "
         "interface's own address, or use Discover to find it."},
        {"the broadcast address", "255.255.255.255", port.Port(),
         "The IP address \"255.255.255.255\" is no device's address: it is the broadcast address. Enter the "
         "interface's own address, or use Discover to find it."},
        {"a multicast address", "224.0.0.251", port.Port(),
         "The IP address \"224.0.0.251\" is no device's address: it is a multicast address. Enter the "
         "interface's own address, or use Discover to find it."},
    };
    for (const TRow& row : rows) {
        CUpdaterLogic& updater = Start({"/IP:" + row.address, "/Port:" + row.port, "/LIP", "/QUIT"});
        EXPECT_EQ(view.Texts(), std::vector<std::string>{row.message}) << row.description;
        EXPECT_EQ(view.unexpectedQuestions, 0) << row.description;
        EXPECT_EQ(updater.ExitStatus(), ExitUpdateFailed) << row.description;
        EXPECT_FALSE(port.Reached()) << row.description;
    }
}

// The USB interface's hint (KESTA Setup closed, the interface plugged in) concerns no network connection.
TEST_F(UpdaterDeviceRunTest, ConnectionThatCannotOpenShowsTheErrorWithoutTheUSBHint) {
    const CRefusingPort refusing;
    CUpdaterLogic& updater = Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + refusing.PortText()});
    EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    ASSERT_EQ(view.Texts().size(), 1U);
    const std::string shown = view.Texts()[0];
    EXPECT_TRUE(shown.starts_with("Opening Socket failed. Probably no device or port.\n")) << shown;
    EXPECT_EQ(shown.find("USB interface"), std::string::npos) << shown;
}

TEST_F(UpdaterDeviceRunTest, DeviceThatGoesAwayBeforeTellingItsVersion) {
    CWatchedPort port;
    CUpdaterLogic& updater = Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + port.Port()});
    {
        std::jthread device([&port] { port.HangUpAfterFirstCommand(); });
        EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    }
    EXPECT_EQ(view.Texts(), std::vector<std::string>{"Could not switch to GL Protocol Mode. Aborting."});
    EXPECT_EQ(ProgressShown(), 0);
}

TEST_F(UpdaterDeviceRunTest, DowngradeIsAskedOnlyForANewerDevice) {
    struct TRow {
        const char* deviceVersion;
        bool asked;
    };
    const TRow rows[] = {{"3.4.0", false}, {"3.3.9", false}, {"2.9.9", false},
                         {"3.4.1", true},  {"3.5.0", true},  {"4.0.0", true}};
    for (const TRow& row : rows) {
        StartSimulator({"--firmware-version", row.deviceVersion});
        CUpdaterLogic& updater = Start(AtSimulator({"/NoWarning", "/QUIT"}));
        // A downgrade question is answered No: nothing is loaded then.
        view.Answer(false);
        const bool loaded = updater.btnUpdateUniversalClick(EUpdateButton::IP);
        EXPECT_EQ(loaded, !row.asked) << row.deviceVersion;
        EXPECT_EQ(FlashHolds(imageFile), !row.asked) << row.deviceVersion;
        if (row.asked) {
            ASSERT_EQ(view.shown.size(), 1U) << row.deviceVersion;
            EXPECT_EQ(view.shown[0].instruction, "Firmware downgrade.");
            EXPECT_EQ(view.shown[0].text,
                      "The firmware you are loading into the DID\nappears to be an earlier version than "
                      "is\nalready "
                      "present.\n\nDo you really want to load a firmware downgrade?");
            EXPECT_TRUE(view.shown[0].question);
        } else {
            EXPECT_TRUE(view.shown.empty()) << row.deviceVersion << ": QUIT shows no end message";
        }
        simulator.reset();
        std::filesystem::remove(flashFile);
    }
}

// A version reply read only in part may hide any version, a newer one too: the user is asked, and told why.
TEST_F(UpdaterDeviceRunTest, UnreadableDeviceVersionAsksTheDowngradeQuestion) {
    struct TRow {
        const char* description;
        std::vector<std::string> fault;
        bool yes;
    };
    const TRow rows[] = {
        {"reply cut short, answered No", {"--fault-short-reply", "gife"}, false},
        {"no hexadecimal digits, answered No", {"--fault-wrong-reply", "gife"}, false},
        {"reply cut short, answered Yes", {"--fault-short-reply", "gife"}, true},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> options{"--firmware-version", "3.9.0"};
        options.insert(options.end(), row.fault.begin(), row.fault.end());
        StartSimulator(options);
        // The restarted device's reply is cut short just the same: that confirmation is not asked for here.
        CUpdaterLogic& updater = Start(AtSimulator({"/NoWarning", "/QUIT", "/NoConfirm"}));
        view.Answer(row.yes);
        const bool loaded = updater.btnUpdateUniversalClick(EUpdateButton::IP);
        EXPECT_EQ(loaded, row.yes) << row.description;
        EXPECT_EQ(FlashHolds(imageFile), row.yes) << row.description;
        EXPECT_EQ(ReadWholeFile(logFile).find("in 45 4D") != std::string::npos, row.yes)
            << row.description << ": erased only after a Yes";
        ASSERT_EQ(view.shown.size(), 1U) << row.description;
        EXPECT_EQ(view.shown[0].instruction, "Firmware downgrade.") << row.description;
        EXPECT_EQ(
            view.shown[0].text,
            "The firmware version present in the DID\ncould not be read, so the firmware you\nare loading "
            "may be an earlier version\nthan is already present.\n\nDo you really want to load a "
            "firmware downgrade?")
            << row.description;
        EXPECT_TRUE(view.shown[0].question) << row.description;
        simulator.reset();
        std::filesystem::remove(flashFile);
        std::filesystem::remove(logFile);
    }
}

TEST_F(UpdaterDeviceRunTest, ConfirmedDowngradeLoads) {
    StartSimulator({"--firmware-version", "3.5.0"});
    CUpdaterLogic& updater = Start(AtSimulator({"/NoWarning"}));
    view.Answer(true);
    EXPECT_TRUE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    EXPECT_TRUE(FlashHolds(imageFile));
}

TEST_F(UpdaterDeviceRunTest, FailedLoadShowsOnlyItsErrorAndEnablesTheButtons) {
    StartSimulator({"--fault-wrong-reply", "EM"});
    CUpdaterLogic& updater = Start(AtSimulator({"/NoWarning"}));
    EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    ASSERT_EQ(view.Texts().size(), 1U);
    EXPECT_NE(view.Texts()[0], kLoadComplete);
    EXPECT_FALSE(view.Texts()[0].empty());
    EXPECT_TRUE(RunButtonsEnabled());
    EXPECT_FALSE(updater.RunInProgress());

    // A new run can start at once, and it goes as far as the device allows again.
    view.shown.clear();
    EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    EXPECT_EQ(view.Texts().size(), 1U);
}

// The device drops the connection right after the last packet: "CC" never reached it, and the window
// must say so instead of reporting the load complete.
TEST_F(UpdaterDeviceRunTest, DeviceThatClosesBeforeTheEndCommandIsNoCompletedLoad) {
    StartSimulator({"--fault-close-before-end", imageFile.string()});
    CUpdaterLogic& updater = Start(AtSimulator({"/NoWarning"}));
    EXPECT_FALSE(updater.btnUpdateUniversalClick(EUpdateButton::IP));
    ASSERT_EQ(view.Texts().size(), 1U);
    EXPECT_EQ(
        view.Texts()[0],
        "The end of the update may not have reached the device: the device closed the connection before "
        "taking it. The new firmware may not be active; run the same update again to complete it.");
    EXPECT_TRUE(RunButtonsEnabled());
}

TEST_F(UpdaterDeviceRunTest, UnattendedRunEndsTheProgramWithItsOutcome) {
    struct TRow {
        const char* description;
        std::vector<std::string> faults;
        int exitStatus;
    };
    const TRow rows[] = {
        {"load succeeds", {}, 0},
        {"load fails", {"--fault-wrong-reply", "GLDN"}, 1},
    };
    for (const TRow& row : rows) {
        StartSimulator(row.faults);
        CUpdaterLogic& updater = Start(AtSimulator({"/NoWarning", "/LIP", "/QUIT"}));
        EXPECT_TRUE(updater.TerminationRequested()) << row.description;
        EXPECT_EQ(updater.ExitStatus(), row.exitStatus) << row.description;
        EXPECT_TRUE(view.middlePanelHidden) << row.description;
        EXPECT_EQ(view.Texts().size(), row.exitStatus == 0 ? 0U : 1U) << row.description;
        simulator.reset();
    }
}

} // namespace
