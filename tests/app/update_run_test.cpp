#include "app/logic/exit_status.h"
#include "packaging/firmware_files.h"
#include "support/child_process.h"
#include "support/loopback_listener.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/test_stream.h"
#include "tests/app/app_test_support.h"
#include "ui_form_ui.h"

#include <QCloseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

// The updater window against a didfw-sim of the test's own.
class UpdateRunTest : public CFormFixture {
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

    bool RunButtonsEnabled() {
        auto& controls = form->Controls();
        return controls.btnQuit->isEnabled() && controls.btnUpdateCOM->isEnabled() &&
               controls.btnUpdateIP->isEnabled() && controls.btnDiscover->isEnabled();
    }

    std::filesystem::path flashFile = folder / "flash.bin";
    std::filesystem::path logFile = folder / "sim.log";
    std::unique_ptr<CSimulatorProcess> simulator;
};

TEST_F(UpdateRunTest, IPRunLoadsTheEmbeddedImage) {
    StartSimulator({"--firmware-version", "3.3.0"});
    TFormUI& window = Start(AtSimulator());
    prompts.AnswerYes();
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    ASSERT_EQ(prompts.Texts().size(), 2U);
    EXPECT_EQ(prompts.Texts()[0].rfind(kDamageWarningStart, 0), 0U);
    EXPECT_EQ(prompts.Texts()[1], kLoadComplete);
    EXPECT_EQ(prompts.UnexpectedQuestions(), 0);
    EXPECT_TRUE(DeviceWasAskedForItsVersionBeforeTheLoad());
    EXPECT_TRUE(FlashHolds(imageFile));
    EXPECT_EQ(window.Controls().pbProgress->value(), 100);
    EXPECT_EQ(window.Controls().lblPercent->text(), QStringLiteral("100 %"));
    EXPECT_EQ(window.Controls().lblDeviceVersion->text(),
              QStringLiteral("Device firmware: 3.4.0 (confirmed)"));
    EXPECT_TRUE(RunButtonsEnabled());
}

TEST_F(UpdateRunTest, EmbeddedImageIsTheOneReadAtStartUpEvenWhenTheFileIsReplacedSince) {
    StartSimulator({"--firmware-version", "3.3.0"});
    TFormUI& window = Start(AtSimulator());
    // A package upgrade or a re-packaging replaces the executable while the window is open.
    WriteResourceFile(resourceFile,
                      std::string("S1060200112233"
                                  "91\nS9030000FC\n"),
                      std::string("3.0.0"));
    prompts.AnswerYes();
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    EXPECT_EQ(window.FirmwareVersionText(), QStringLiteral("3.4.0"));
    EXPECT_TRUE(FlashHolds(imageFile)) << "the image loaded is the one the window started with";
}

TEST_F(UpdateRunTest, ComRunOverAPseudoTerminalLoadsAnImageFileWithoutAskingTheVersion) {
    const std::string link = (folder / "didsim-pty").string();
    // The device runs a newer firmware: with an image file that is no reason to ask.
    StartSimulator({"--pty", link, "--firmware-version", "4.0.0"});
    TFormUI& window = Start({"/ComPort:" + link, "/FileName:" + imageFile.string()});
    prompts.AnswerYes(2);
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateCOM));
    ASSERT_EQ(prompts.Texts().size(), 3U);
    EXPECT_EQ(prompts.Texts()[0].rfind(kPreparationStart, 0), 0U);
    EXPECT_EQ(prompts.Shown()[0].kind, EPromptKind::Information);
    EXPECT_EQ(prompts.Texts()[1].rfind(kDamageWarningStart, 0), 0U);
    EXPECT_EQ(prompts.Shown()[1].kind, EPromptKind::Warning);
    EXPECT_EQ(prompts.Texts()[2], kLoadComplete);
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

TEST_F(UpdateRunTest, RunsThatEndBeforeTheLinkOpensNothing) {
    struct TRow {
        const char* description;
        bool comRun;
        std::vector<EPromptAnswer> answers;
        std::vector<std::string> switches;
        std::function<void()> prepare;
        std::vector<std::string> expectedAfterQuestions;
        std::size_t questions;
    };
    CWatchedPort port;
    const std::vector<std::string> atPort{"/IP:127.0.0.1", "/Port:" + port.Port(), "/ComPort:" + port.Port()};
    const std::string noFileChosen = "No file was chosen";
    const TRow rows[] = {
        {"preparation answered No", true, {EPromptAnswer::No}, {}, {}, {}, 1},
        {"damage warning answered No (COM)", true, {EPromptAnswer::Yes, EPromptAnswer::No}, {}, {}, {}, 2},
        {"damage warning answered No (IP)", false, {EPromptAnswer::No}, {}, {}, {}, 1},
        {"no embedded image",
         false,
         {EPromptAnswer::Yes},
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
        prompts = CScriptedPrompts();
        for (const EPromptAnswer answer : row.answers) {
            prompts.Answer(answer);
        }
        std::vector<std::string> switches = atPort;
        switches.insert(switches.end(), row.switches.begin(), row.switches.end());
        TFormUI& window = Start(switches);
        QObject* sender = row.comRun ? window.Controls().btnUpdateCOM : window.Controls().btnUpdateIP;
        EXPECT_FALSE(window.btnUpdateUniversalClick(sender)) << row.description;
        const std::vector<std::string> texts = prompts.Texts();
        ASSERT_EQ(texts.size(), row.questions + row.expectedAfterQuestions.size()) << row.description;
        EXPECT_EQ(
            std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(row.questions), texts.end()),
            row.expectedAfterQuestions)
            << row.description;
        EXPECT_FALSE(port.Reached()) << row.description;
        EXPECT_TRUE(RunButtonsEnabled()) << row.description;
        form.reset();
        WriteResourceFile(resourceFile, SmallImage(), std::string("3.4.0"));
    }
}

// An image file that the check refuses is named, and said what it is when it is no image: one that was
// encrypted (with the window's own switch that decrypts it), or a file of another kind. Nothing is sent.
TEST_F(UpdateRunTest, AnImageFileThatIsNoImageIsNamedAndSaidWhatItIs) {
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
        prompts = CScriptedPrompts();
        TFormUI& window =
            Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + port.Port(), "/FileName:" + row.file});
        EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
        ASSERT_EQ(prompts.Texts().size(), 1U);
        const std::string shown = prompts.Texts()[0];
        if (row.whole) {
            EXPECT_EQ(shown, row.message);
        } else {
            EXPECT_EQ(shown.rfind(row.message, 0), 0U) << shown;
            EXPECT_EQ(shown.find("This is an encrypted image"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("An image is an"), std::string::npos) << shown;
        }
        EXPECT_FALSE(port.Reached());
        EXPECT_TRUE(RunButtonsEnabled());
        form.reset();
    }
}

// An address or a port that cannot be meant is said before any question and nothing is opened; with
// "QUIT" the program ends as a failed run.
TEST_F(UpdateRunTest, IPRunWithAnAddressOrPortThatCannotBeMeantSaysSoFirst) {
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
        prompts = CScriptedPrompts();
        TFormUI& window = Start({"/IP:" + row.address, "/Port:" + row.port, "/LIP", "/QUIT"});
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{row.message}) << row.description;
        EXPECT_EQ(prompts.UnexpectedQuestions(), 0) << row.description;
        EXPECT_EQ(window.ExitStatus(), ExitUpdateFailed) << row.description;
        EXPECT_FALSE(port.Reached()) << row.description;
        form.reset();
    }
}

TEST_F(UpdateRunTest, LinkThatCannotOpenShowsTheErrorWithTheHint) {
    TFormUI& window = Start({"/NoWarning", "/ComPort:" + (folder / "no-such-port").string()});
    prompts.AnswerYes();
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateCOM));
    ASSERT_EQ(prompts.Texts().size(), 2U);
    const std::string shown = prompts.Texts()[1];
    ASSERT_GT(shown.size(), std::string(kOpenHint).size());
    EXPECT_EQ(shown.substr(shown.size() - std::string(kOpenHint).size()), kOpenHint);
    EXPECT_NE(shown.front(), '\n') << "the link's own message comes first";
}

// The USB interface's hint (KESTA Setup closed, the interface plugged in) concerns no network connection.
TEST_F(UpdateRunTest, ConnectionThatCannotOpenShowsTheErrorWithoutTheUSBHint) {
    const CRefusingPort refusing;
    TFormUI& window = Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + refusing.PortText()});
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    ASSERT_EQ(prompts.Texts().size(), 1U);
    const std::string shown = prompts.Texts()[0];
    EXPECT_TRUE(shown.starts_with("Opening Socket failed. Probably no device or port.\n")) << shown;
    EXPECT_EQ(shown.find("USB interface"), std::string::npos) << shown;
}

// When each paint of a widget came.
class CPaintTimes : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            times.push_back(std::chrono::steady_clock::now());
        }
        return QObject::eventFilter(watched, event);
    }
    std::vector<std::chrono::steady_clock::time_point> times;
};

// A device that says nothing keeps the run waiting 10 s for the mode switch. All that time the window
// paints what is asked of it (as after being uncovered) and shows what the run waits for. Also run under
// Xvfb on the X platform (app_window_paints_under_xvfb).
TEST_F(UpdateRunTest, TheWindowPaintsWhileASilentDeviceIsAwaited) {
    // Listens and never accepts: the connection opens, and nothing ever answers on it.
    const CLoopbackListener silent;
    const std::string where = "127.0.0.1:" + silent.PortText();
    TFormUI& window = Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + silent.PortText()});
    ASSERT_TRUE(window.isVisible()) << "shown by the start-up";
    CPaintTimes paints;
    window.installEventFilter(&paints);
    std::vector<QString> statuses;
    QTimer exposed;
    QObject::connect(&exposed, &QTimer::timeout, &window, [&] {
        window.update();
        statuses.push_back(window.Controls().lblDeviceVersion->text());
    });
    exposed.start(50);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    const auto end = std::chrono::steady_clock::now();
    exposed.stop();
    ASSERT_GE(end - start, std::chrono::seconds(10));

    std::vector<std::chrono::steady_clock::time_point> during{start};
    for (const auto paint : paints.times) {
        if (paint >= start && paint <= end) {
            during.push_back(paint);
        }
    }
    during.push_back(end);
    std::chrono::steady_clock::duration longest{};
    for (std::size_t index = 1; index < during.size(); ++index) {
        longest = std::max(longest, during[index] - during[index - 1]);
    }
    EXPECT_GE(during.size(), 50U) << "paints during the 10 s";
    EXPECT_LT(longest, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms without a paint";
    EXPECT_NE(
        std::ranges::count(statuses, QString::fromStdString("Asking " + where + " for its version\u2026")),
        0);
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{
                  "Could not switch to GL Protocol Mode. Aborting.\n\nNothing answered at " + where +
                  " within 10 s: is this the interface's address and port?\nDiscover finds the "
                  "interfaces on the local networks."});
}

TEST_F(UpdateRunTest, DeviceThatGoesAwayBeforeTellingItsVersion) {
    CWatchedPort port;
    TFormUI& window = Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + port.Port()});
    {
        std::jthread device([&port] { port.HangUpAfterFirstCommand(); });
        EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    }
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Could not switch to GL Protocol Mode. Aborting."});
    EXPECT_EQ(window.Controls().pbProgress->value(), 0);
}

TEST_F(UpdateRunTest, DowngradeIsAskedOnlyForANewerDevice) {
    struct TRow {
        const char* deviceVersion;
        bool asked;
    };
    const TRow rows[] = {{"3.4.0", false}, {"3.3.9", false}, {"2.9.9", false},
                         {"3.4.1", true},  {"3.5.0", true},  {"4.0.0", true}};
    for (const TRow& row : rows) {
        StartSimulator({"--firmware-version", row.deviceVersion});
        prompts = CScriptedPrompts();
        // A downgrade question is answered No: nothing is loaded then.
        prompts.Answer(EPromptAnswer::No);
        TFormUI& window = Start(AtSimulator({"/NoWarning", "/QUIT"}));
        const bool loaded = window.btnUpdateUniversalClick(window.Controls().btnUpdateIP);
        EXPECT_EQ(loaded, !row.asked) << row.deviceVersion;
        EXPECT_EQ(FlashHolds(imageFile), !row.asked) << row.deviceVersion;
        if (row.asked) {
            ASSERT_EQ(prompts.Shown().size(), 1U) << row.deviceVersion;
            EXPECT_EQ(prompts.Shown()[0].instruction, QStringLiteral("Firmware downgrade."));
            EXPECT_EQ(prompts.Shown()[0].text.toStdString(),
                      "The firmware you are loading into the DID\nappears to be an earlier version than "
                      "is\nalready "
                      "present.\n\nDo you really want to load a firmware downgrade?");
            EXPECT_EQ(prompts.Shown()[0].buttons, EPromptButtons::YesNo);
        } else {
            EXPECT_TRUE(prompts.Shown().empty()) << row.deviceVersion << ": QUIT shows no end message";
        }
        form.reset();
        simulator.reset();
        std::filesystem::remove(flashFile);
    }
}

// A version reply read only in part may hide any version, a newer one too: the user is asked, and told why.
TEST_F(UpdateRunTest, UnreadableDeviceVersionAsksTheDowngradeQuestion) {
    struct TRow {
        const char* description;
        std::vector<std::string> fault;
        EPromptAnswer answer;
    };
    const TRow rows[] = {
        {"reply cut short, answered No", {"--fault-short-reply", "gife"}, EPromptAnswer::No},
        {"no hexadecimal digits, answered No", {"--fault-wrong-reply", "gife"}, EPromptAnswer::No},
        {"reply cut short, answered Yes", {"--fault-short-reply", "gife"}, EPromptAnswer::Yes},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> options{"--firmware-version", "3.9.0"};
        options.insert(options.end(), row.fault.begin(), row.fault.end());
        StartSimulator(options);
        prompts = CScriptedPrompts();
        prompts.Answer(row.answer);
        // The restarted device's reply is cut short just the same: that confirmation is not asked for here.
        TFormUI& window = Start(AtSimulator({"/NoWarning", "/QUIT", "/NoConfirm"}));
        const bool loaded = window.btnUpdateUniversalClick(window.Controls().btnUpdateIP);
        const bool yes = row.answer == EPromptAnswer::Yes;
        EXPECT_EQ(loaded, yes) << row.description;
        EXPECT_EQ(FlashHolds(imageFile), yes) << row.description;
        EXPECT_EQ(ReadWholeFile(logFile).find("in 45 4D") != std::string::npos, yes)
            << row.description << ": erased only after a Yes";
        ASSERT_EQ(prompts.Shown().size(), 1U) << row.description;
        EXPECT_EQ(prompts.Shown()[0].instruction, QStringLiteral("Firmware downgrade.")) << row.description;
        EXPECT_EQ(
            prompts.Shown()[0].text.toStdString(),
            "The firmware version present in the DID\ncould not be read, so the firmware you\nare loading "
            "may be an earlier version\nthan is already present.\n\nDo you really want to load a "
            "firmware downgrade?")
            << row.description;
        EXPECT_EQ(prompts.Shown()[0].buttons, EPromptButtons::YesNo) << row.description;
        form.reset();
        simulator.reset();
        std::filesystem::remove(flashFile);
        std::filesystem::remove(logFile);
    }
}

TEST_F(UpdateRunTest, ConfirmedDowngradeLoads) {
    StartSimulator({"--firmware-version", "3.5.0"});
    prompts.AnswerYes();
    TFormUI& window = Start(AtSimulator({"/NoWarning"}));
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    EXPECT_TRUE(FlashHolds(imageFile));
}

TEST_F(UpdateRunTest, FailedLoadShowsOnlyItsErrorAndEnablesTheButtons) {
    StartSimulator({"--fault-wrong-reply", "EM"});
    TFormUI& window = Start(AtSimulator({"/NoWarning"}));
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    ASSERT_EQ(prompts.Texts().size(), 1U);
    EXPECT_NE(prompts.Texts()[0], kLoadComplete);
    EXPECT_FALSE(prompts.Texts()[0].empty());
    EXPECT_TRUE(RunButtonsEnabled());
    EXPECT_FALSE(window.RunInProgress());

    // A new run can start at once, and it goes as far as the device allows again.
    prompts = CScriptedPrompts();
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    EXPECT_EQ(prompts.Texts().size(), 1U);
}

// The device drops the connection right after the last packet: "CC" never reached it, and the window
// must say so instead of reporting the load complete.
TEST_F(UpdateRunTest, DeviceThatClosesBeforeTheEndCommandIsNoCompletedLoad) {
    StartSimulator({"--fault-close-before-end", imageFile.string()});
    TFormUI& window = Start(AtSimulator({"/NoWarning"}));
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    ASSERT_EQ(prompts.Texts().size(), 1U);
    EXPECT_EQ(
        prompts.Texts()[0],
        "The end of the update may not have reached the device: the device closed the connection before "
        "taking it. The new firmware may not be active; run the same update again to complete it.");
    EXPECT_TRUE(RunButtonsEnabled());
}

TEST_F(UpdateRunTest, UnattendedRunEndsTheProgramWithItsOutcome) {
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
        prompts = CScriptedPrompts();
        TFormUI& window = Start(AtSimulator({"/NoWarning", "/LIP", "/QUIT"}));
        EXPECT_TRUE(window.TerminationRequested()) << row.description;
        EXPECT_EQ(window.ExitStatus(), row.exitStatus) << row.description;
        EXPECT_TRUE(window.Controls().pnlMiddle->isHidden()) << row.description;
        EXPECT_EQ(prompts.Texts().size(), row.exitStatus == 0 ? 0U : 1U) << row.description;
        form.reset();
        simulator.reset();
    }
}

// A script that started an unattended run reads why it failed on standard error; an attended run leaves
// its messages to the message boxes.
TEST_F(UpdateRunTest, UnattendedRunWritesItsMessagesToStandardErrorToo) {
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
        prompts = CScriptedPrompts();
        testing::internal::CaptureStderr();
        Start(row.switches);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"No file was chosen"}) << row.description;
        EXPECT_EQ(err.find("didfwupdate: No file was chosen\n") != std::string::npos, row.written)
            << row.description << ": " << err;
        form.reset();
    }
}

TEST_F(UpdateRunTest, LcWithLipRunsOnTheComPortOnlyAndKeepsTheWindowWithoutQuit) {
    TFormUI& window = Start({"/LC", "/LIP", "/ComPort:" + (folder / "no-such-port").string()});
    ASSERT_FALSE(prompts.Shown().empty());
    EXPECT_EQ(prompts.Texts()[0].rfind(kPreparationStart, 0), 0U);
    EXPECT_FALSE(window.TerminationRequested());
    EXPECT_TRUE(window.Controls().pnlMiddle->isHidden());
}

TEST_F(UpdateRunTest, RepeatedPercentageDoesNothing) {
    TFormUI& window = Start();
    auto& controls = window.Controls();
    TFormUI::UpdateProgress(&window, 42);
    EXPECT_EQ(controls.pbProgress->value(), 42);
    EXPECT_EQ(controls.lblPercent->text(), QStringLiteral("42 %"));
    controls.lblPercent->setText(QStringLiteral("untouched"));
    TFormUI::UpdateProgress(&window, 42);
    EXPECT_EQ(controls.lblPercent->text(), QStringLiteral("untouched"));
    TFormUI::UpdateProgress(&window, 43);
    EXPECT_EQ(controls.lblPercent->text(), QStringLiteral("43 %"));
}

TEST_F(UpdateRunTest, CloseRequestDuringARunIsRefused) {
    StartSimulator({});
    TFormUI& window = Start(AtSimulator());
    window.show();
    // The window manager asks the window to close; the request arrives while the load processes events.
    prompts.OnShow([&](const TPrompt& prompt) {
        if (prompt.kind == EPromptKind::Warning) {
            QCoreApplication::postEvent(&window, new QCloseEvent());
        }
    });
    prompts.AnswerYes();
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.TerminationRequested());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(FlashHolds(imageFile));

    // Once the run has ended the window closes as usual.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.TerminationRequested());
}

} // namespace
