// didfwupdate.exe under Wine on a private X display, driven as a script drives it: updates against didfw-sim
// over TCP and through a COM port, the progress broadcasts, a second instance, the file commands and the
// self-replacement. updater_watch.exe runs it, counts the broadcasts and answers its message boxes.

#include "common/file_descriptor.h"
#include "support/child_process.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"
#include "support/wine_session.h"
#include "xvfb_display.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What updater_watch.exe saw of one run.
struct TWatchedRun {
    int exitStatus = -1;
    std::vector<int> progress;
    std::vector<std::string> messages; // line feeds as "\n"
    std::vector<bool> messagesInside;  // each message wholly inside the screen's work area
    // Empty when the watcher reported no close request.
    std::string closeOutcome;
    // Standard output, then standard error, unparsed, for the failure messages of the tests.
    std::string output;

    bool ShowedMessageWith(const std::string& text) const {
        for (const std::string& message : messages) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TWatchedRun Parse(const CProcessResult& run) {
    TWatchedRun watched;
    watched.output = run.out + run.err;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("progress ", 0) == 0) {
            watched.progress.push_back(std::stoi(line.substr(9)));
        } else if (line.rfind("message inside the work area: ", 0) == 0) {
            watched.messagesInside.push_back(line.substr(30) == "yes");
        } else if (line.rfind("message ", 0) == 0) {
            watched.messages.push_back(line.substr(8));
        } else if (line.rfind("exit ", 0) == 0) {
            watched.exitStatus = std::stoi(line.substr(5));
        } else if (line.rfind("window after close request: ", 0) == 0) {
            watched.closeOutcome = line.substr(28);
        }
    }
    return watched;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DidfwupdateWin32Test : public ::testing::Test {
protected:
    // One display and one Wine session, with a prefix of its own started on that display, for all cases: a
    // Wine session started without a display cannot make windows later.
    // CTest runs each case as a process of its own, maybe several at once: one at a time uses the prefix.
    static void SetUpTestSuite() {
        // GoogleTest reports the cases of a suite whose set-up failed as skipped, and CTest then counts them
        // as such: the failure is kept and fails each case instead.
        try {
            // Not the prefix's own ".lock", which scripts/wine-run takes while it makes the prefix.
            const std::string lock = (fs::path(DIDFW_WINDOWS_BUILD) / kPrefix).string() + ".tests-lock";
            lock_.Reset(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            if (!lock_ || ::flock(lock_.Get(), LOCK_EX) != 0) {
                throw std::runtime_error("cannot lock " + lock);
            }
            display_ = std::make_unique<CXvfbDisplay>();
            EndServer();
            wine_ = std::make_unique<CWineSession>(kPrefix);
        } catch (const std::exception& error) {
            setUpError_ = error.what();
        }
    }
    void SetUp() override {
        ASSERT_TRUE(setUpError_.empty())
            << "the display or the Wine session could not be set up: " << setUpError_;
    }
    static void TearDownTestSuite() {
        EndServer();
        wine_.reset();
        display_.reset();
        lock_.Reset();
    }
    static void EndServer() {
        CChildProcess::TOptions options;
        options.environment["WINEPREFIX"] = (fs::path(DIDFW_WINDOWS_BUILD) / kPrefix).string();
        RunProcess({"wineserver", "-k"}, {}, std::chrono::seconds(30), options);
        RunProcess({"wineserver", "-w"}, {}, std::chrono::seconds(30), options);
    }

    // The order matters: the watcher's own options come first, then the program to run, then that
    // program's arguments, as in "--close-at 10 didfwupdate.exe /LIP".
    TWatchedRun Watch(const std::vector<std::string>& watchOptions, const fs::path& updater,
                      const std::vector<std::string>& arguments) const {
        std::vector<std::string> all = watchOptions;
        all.push_back(updater.string());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Parse(
            wine_->Run(wine_->Program("tests/app/updater_watch.exe"), all, std::chrono::seconds(120)));
    }
    TWatchedRun Updater(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& watchOptions = {}) const {
        return Watch(watchOptions, wine_->Program("app/didfwupdate.exe"), arguments);
    }

    fs::path Path(const std::string& name) const { return folder_.Path() / name; }
    static std::string W(const fs::path& path) { return CWineSession::WindowsPath(path); }

    // Call it once the simulator has ended or been stopped, since it reads the flash file that the
    // simulator writes.
    void ExpectFlashHoldsTheSampleImage() const {
        const CProcessResult run =
            RunSimulator({"verify", "--flash", Path("flash").string(), "--image", DIDFW_SAMPLE_IMAGE});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    }

    static constexpr char kPrefix[] = "wine-prefix-window";
    static inline std::unique_ptr<CXvfbDisplay> display_;
    static inline std::unique_ptr<CWineSession> wine_;
    static inline CFileDescriptor lock_;
    static inline std::string setUpError_;
    CTemporaryFolder folder_;
};

TEST_F(DidfwupdateWin32Test, AnUnattendedTcpUpdateLoadsAndBroadcastsEachNewPercentage) {
    // Port 0 lets the system choose a free port, which TcpPort() then takes from the ready line.
    // With --once the simulator ends by itself, as WaitExit below expects.
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--once", "--flash", Path("flash").string()});
    const TWatchedRun run =
        Updater({"/LIP", "/IP:127.0.0.1", "/Port:" + sim.TcpPort(), "/NoWarning", "/QUIT"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(run.messages.empty()) << run.output;
    EXPECT_EQ(sim.WaitExit(std::chrono::seconds(10)), 0) << sim.Errors();
    ExpectFlashHoldsTheSampleImage();
    // Only changes are broadcast: at most 101 of them, each unlike the one before, the last 100.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_LE(run.progress.size(), 101U);
    // Starts at 1 because the first broadcast has none before it. 0, 1, 1 would fail at index 2.
    for (std::size_t index = 1; index < run.progress.size(); ++index) {
        EXPECT_NE(run.progress[index], run.progress[index - 1]) << "at broadcast " << index;
    }
    // back() needs a non-empty list; the ASSERT above ends the test otherwise.
    EXPECT_EQ(run.progress.back(), 100);
}

TEST_F(DidfwupdateWin32Test, AnUnattendedUpdateThatFailsEndsWithAnErrorStatusAndNoCompletionMessage) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--once", "--fault-silent-step", "GLDN"});
    const TWatchedRun run =
        Updater({"/LIP", "/IP:127.0.0.1", "/Port:" + sim.TcpPort(), "/NoWarning", "/QUIT"});
    // 1 stands for a failed load, unlike the 2 of a refused second instance and the -1 of a
    // missing report.
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(run.ShowedMessageWith("Target system firmware loader access attempt failed.")) << run.output;
    EXPECT_FALSE(run.ShowedMessageWith("Firmware load complete.")) << run.output;
}

TEST_F(DidfwupdateWin32Test, AComRunAsksItsPreparationQuestionAndLoadsThroughTheMappedPort) {
    CSimulatorProcess sim(
        {"--pty", Path("ttyDID").string(), "--baud", "38400", "--flash", Path("flash").string()});
    // canonical follows links, so COM9 leads to the device itself, and throws when the path does
    // not exist.
    wine_->MapComPort(9, fs::canonical(sim.PtyPath()));
    const TWatchedRun run = Updater({"/LC", "/ComPort:COM9", "/NoWarning", "/QUIT"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    // An ASSERT, because messages[0] is read next and must exist.
    ASSERT_EQ(run.messages.size(), 1U) << run.output;
    // rfind limited to position 0 gives 0 only when the message begins with this text.
    EXPECT_EQ(run.messages[0].rfind("To update the USB DALI Interface:", 0), 0U) << run.messages[0];
    // The simulator writes its flash once the end command has arrived.
    sim.Stop();
    ExpectFlashHoldsTheSampleImage();
}

TEST_F(DidfwupdateWin32Test, TheWindowRefusesToCloseDuringALoad) {
    // Slow enough that the close requests meet the load.
    CSimulatorProcess sim(
        {"--tcp", "127.0.0.1:0", "--once", "--reply-delay", "2", "--flash", Path("flash").string()});
    const TWatchedRun run = Updater(
        {"/LIP", "/IP:127.0.0.1", "/Port:" + sim.TcpPort(), "/NoWarning", "/QUIT"}, {"--close-at", "10"});
    // The window alone would not prove much: the status and the flash checked below show that the
    // load also went on to its end.
    EXPECT_EQ(run.closeOutcome, "open") << run.output;
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(sim.WaitExit(std::chrono::seconds(10)), 0) << sim.Errors();
    ExpectFlashHoldsTheSampleImage();
}

TEST_F(DidfwupdateWin32Test, ASecondInstanceIsRefusedBeforeItActsOnItsSwitches) {
    // The updater writes its result beside its input, image.s37 to image.enc, so it works on a
    // copy in the test's folder.
    fs::copy_file(DIDFW_SAMPLE_IMAGE, Path("image.s37"));
    const TWatchedRun run = Updater({"/Encrypt:" + W(Path("image.s37"))}, {"--hold-mutex"});
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_TRUE(run.ShowedMessageWith("It appears that the firmware updater is already running."))
        << run.output;
    // The switch would have made this file, so its absence shows that the refusal came first.
    EXPECT_FALSE(fs::exists(Path("image.enc")));
}

TEST_F(DidfwupdateWin32Test, EncryptThenDecryptGivesTheImageBack) {
    fs::copy_file(DIDFW_SAMPLE_IMAGE, Path("image.s37"));
    const TWatchedRun encrypted = Updater({"/Encrypt:" + W(Path("image.s37"))});
    EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.output;
    ASSERT_TRUE(fs::exists(Path("image.enc")));
    // Without this check, an encryption that only copied the file would pass the round trip.
    EXPECT_NE(ReadWhole(Path("image.enc")), ReadWhole(Path("image.s37")));
    const TWatchedRun decrypted = Updater({"/Decrypt:" + W(Path("image.enc"))});
    EXPECT_EQ(decrypted.exitStatus, 0) << decrypted.output;
    // Decrypting writes image.rec and not image.s37, so the first file is still there to compare
    // with.
    EXPECT_EQ(ReadWhole(Path("image.rec")), ReadWhole(Path("image.s37")));
}

TEST_F(DidfwupdateWin32Test, PatchReplacesTheUpdaterAndTheNewInstanceRemovesTheOldOne) {
    const fs::path copy = Path("updater.exe");
    // The patch replaces the program it runs from, so it gets a copy; the built one stays as it is
    // for the other cases.
    fs::copy_file(wine_->Program("app/didfwupdate.exe"), copy);
    fs::copy_file(DIDFW_SAMPLE_IMAGE, Path("image.s37"));
    // The new instance, started with "/DeleteOld", reports after the patching instance has ended.
    const TWatchedRun run =
        Watch({"--linger", "60"}, copy, {"/Patch", "/FileName:" + W(Path("image.s37")), "/Version:3.5.1"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(run.ShowedMessageWith("Old EXE removed, patching complete.")) << run.output;
    EXPECT_FALSE(fs::exists(Path("updater.OLD")));
    EXPECT_FALSE(fs::exists(Path("updater.NEW")));
    // The path is the same as before the patch, so finding the version given by /Version shows
    // that the new program took the old one's place.
    const CProcessResult info = RunProcess({DIDFW_PATH, "info", copy.string()});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_NE(info.out.find("Embedded firmware version: 3.5.1"), std::string::npos) << info.out;
}

// The address field shows four numbers only: an /IP: text that is none is what the run reports, never the
// empty field's 0.0.0.0.
TEST_F(DidfwupdateWin32Test, AnIPTextTheFieldCannotShowIsTheOneTheRunNames) {
    const TWatchedRun run = Updater({"/LIP", "/IP:10.0.0.5:10002", "/NoWarning", "/QUIT"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_TRUE(run.ShowedMessageWith("The IP address \"10.0.0.5:10002\" is not an IPv4 address"))
        << run.output;
}

TEST_F(DidfwupdateWin32Test, HelpGoesToARedirectedOutputWithWindowsNames) {
    // updater_watch.exe's output is a pipe, and the updater inherits it, as after "/? > help.txt".
    const TWatchedRun run = Updater({"/?"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(run.messages.empty()) << run.output;
    EXPECT_NE(run.output.find("Usage: didfwupdate"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("/ComPort:PORT   preset the serial port: a name such as COM3\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("ttyUSB0"), std::string::npos) << run.output;
}

TEST_F(DidfwupdateWin32Test, HelpStartedFromTheDesktopIsABoxThatFitsTheScreen) {
    for (const std::string help : {"/?", "-h", "/HELP"}) {
        const TWatchedRun run = Updater({help}, {"--no-output"});
        EXPECT_EQ(run.exitStatus, 0) << help << run.output;
        ASSERT_EQ(run.messages.size(), 1U) << help << run.output;
        EXPECT_NE(run.messages[0].find("Usage: didfwupdate"), std::string::npos) << run.messages[0];
        EXPECT_NE(run.messages[0].find("/Version:TEXT"), std::string::npos) << run.messages[0];
        EXPECT_TRUE(run.messagesInside[0]) << help << ": the box reaches beyond the screen";
    }
}

} // namespace
