// The real didfwupdate, started as a script starts it (offscreen, no display needed), under signals, with a
// session bus that never answers, and as a user without a runtime folder.
#include "support/child_process.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "tests/app/app_test_support.h"
#include "tests/app/fake_session_bus.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The full path of a program found on PATH, or empty.
std::string ProgramPath(const std::string& name) {
    // An unset PATH gives an empty text, from which getline reads no folder, so the result is
    // empty just as for a program that is not found.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    // The folders are tried in the order of PATH and the first match wins, as in a shell. With
    // "/usr/local/bin:/usr/bin", a copy in /usr/local/bin hides the one in /usr/bin.
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

// Fixture that gives each test a folder of its own for the image, the simulator's log and flash,
// and the updater's lock. The file names are the same for every simulator started within one test,
// so a test that starts several must remove what the previous one left before it waits on or
// checks those files.
class ProcessSignalTest : public testing::Test {
protected:
    void SetUp() override { WriteWholeFile(imageFile, SmallImage()); }

    std::string Log() const { return (folder / "sim.log").string(); }
    std::string Flash() const { return (folder / "flash.bin").string(); }

    std::unique_ptr<CSimulatorProcess> Simulator(std::vector<std::string> options) {
        // Port 0 lets the system choose a free port, so test programs running side by side do not
        // collide. The port actually taken is known only once the simulator runs, which is why
        // UnattendedRun needs a running simulator.
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--log", Log(), "--flash", Flash()});
        return std::make_unique<CSimulatorProcess>(options);
    }

    // didfwupdate on Qt's offscreen platform, with a lock folder and no session bus of the machine's.
    std::unique_ptr<CChildProcess> Updater(const std::vector<std::string>& switches,
                                           CChildProcess::TOptions options = {}) {
        // emplace leaves an entry that the caller has already set, so these are only defaults. The
        // stalled bus test relies on this: its own DBUS_SESSION_BUS_ADDRESS survives the nullopt
        // given below.
        options.environment.emplace("QT_QPA_PLATFORM", "offscreen");
        options.environment.emplace("XDG_RUNTIME_DIR", folder.Path().string());
        options.environment.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        options.environment.emplace("ASAN_OPTIONS", "detect_leaks=0");
        std::vector<std::string> arguments{DIDFWUPDATE_EXECUTABLE};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        return std::make_unique<CChildProcess>(arguments, options);
    }

    std::vector<std::string> UnattendedRun(const CSimulatorProcess& simulator) const {
        return {"/LIP",
                "/NoWarning",
                "/QUIT",
                "/IP:127.0.0.1",
                "/Port:" + simulator.TcpPort(),
                "/FileName:" + imageFile.string()};
    }

    // Polls the log until startHex was received at least count times. The comparison is "at least"
    // because the updater goes on between two looks, and an exact count could be missed.
    bool WaitForReceived(const std::string& startHex, std::size_t count) const {
        return WaitForFile(
            Log(), [&](const std::string& log) { return ReceivedCount(log, startHex) >= count; },
            seconds(30));
    }

    // The simulator writes its flash once it has taken "CC", which may be just after the updater has ended.
    int VerifyFlash() const {
        // The result of the wait is not used: if the line never appears, the verify run below
        // still goes ahead and its exit status decides the check.
        WaitForFile(
            Log(), [](const std::string& log) { return log.find("flash written") != std::string::npos; },
            seconds(20));
        return RunSimulator({"verify", "--flash", Flash(), "--image", imageFile.string()}).exitStatus;
    }

    // Must stay declared before imageFile, whose initialiser uses it: members are initialised in
    // the order of their declaration.
    CTemporaryFolder folder;
    fs::path imageFile = folder / "small.s37";
};

TEST_F(ProcessSignalTest, BeforeTheEraseASignalEndsTheWindowAndNothingIsErased) {
    // The late reply holds the updater at a step before the erase, which gives the signal a wide
    // window to arrive in.
    auto simulator = Simulator({"--fault-late-step", "GLDN", "--fault-late-reply", "20000"});
    auto updater = Updater(UnattendedRun(*simulator));
    // Seeing the command in the log proves that the updater is connected and now waits for the
    // delayed reply. A signal sent earlier could hit it while still starting, which would test
    // something else.
    ASSERT_TRUE(WaitForReceived("47 4C 44 4E", 1));
    updater->Signal(SIGTERM);
    const CProcessResult end = updater->Finish(seconds(10));
    EXPECT_FALSE(end.timedOut);
    // The process must die of the signal itself and not exit with a status of its own, so that a
    // calling shell sees an interrupted program. The tests below expect the opposite, a signal of
    // 0.
    EXPECT_EQ(end.signal, SIGTERM) << end.err;
    EXPECT_NE(end.err.find("didfwupdate: interrupted by SIGTERM while no device was being loaded.\n"),
              std::string::npos)
        << end.err;
    // The device side is checked twice: the log holds no erase command, and the simulator has
    // written no flash file.
    EXPECT_EQ(ReceivedCount(ReadWholeFile(Log()), "45 4D"), 0U) << "the erase never reached the device";
    EXPECT_FALSE(fs::exists(Flash()));
}

TEST_F(ProcessSignalTest, DuringTheLoadSignalsWaitUntilTheLoadHasEnded) {
    // Once the load has ended the program ends: the restarted device is not waited for, so the load is
    // not confirmed, unless the confirmation was left out anyway.
    struct TRow {
        const char* name;
        // Sent in this order. The notice is looked for by the name of the first one, so the second
        // row expects SIGHUP although two SIGTERMs follow it.
        std::vector<int> sent;
        const char* notice;
        std::vector<std::string> more;
        // 11 stands for a load that ended without being confirmed; with /NoConfirm the same
        // interrupted run counts as a success and gives 0.
        int exitStatus;
    };
    const TRow rows[] = {
        {"SIGINT", {SIGINT}, "didfwupdate: SIGINT received, but the device is erased", {}, 11},
        {"SIGHUP, then SIGTERM twice", {SIGHUP, SIGTERM, SIGTERM}, "didfwupdate: SIGHUP received", {}, 11},
        {"SIGTERM with NoConfirm", {SIGTERM}, "didfwupdate: SIGTERM received", {"/NoConfirm"}, 0},
    };
    for (const TRow& row : rows) {
        // Both files are left over from the previous row. An old log would satisfy WaitForReceived
        // and the wait for "flash written" at once, and an old flash could pass the verification
        // for a load that never finished.
        fs::remove(Log());
        fs::remove(Flash());
        auto simulator = Simulator({"--fault-late-packet", "5", "--fault-late-reply", "1000"});
        std::vector<std::string> switches = UnattendedRun(*simulator);
        switches.insert(switches.end(), row.more.begin(), row.more.end());
        auto updater = Updater(switches);
        // The fifth message is the one whose reply the fault delays, so when the log shows five
        // the load is under way and still waiting. The signals then arrive after the erase and
        // before the end.
        ASSERT_TRUE(WaitForReceived("53", 5)) << row.name;
        // The pause of 20 ms after each signal keeps the two SIGTERMs apart: a standard signal
        // that is already pending is not queued a second time, so two sent together could arrive
        // as one.
        for (const int signal : row.sent) {
            updater->Signal(signal);
            ::usleep(20000);
        }
        const CProcessResult end = updater->Finish(seconds(30));
        // A signal of 0 means that the updater ended by its own exit, even after the repeated
        // SIGTERM.
        EXPECT_EQ(end.signal, 0) << row.name << "\n" << end.err;
        EXPECT_EQ(end.exitStatus, row.exitStatus) << row.name << "\n" << end.err;
        EXPECT_NE(end.err.find(row.notice), std::string::npos) << row.name << "\n" << end.err;
        // The flash must match the image, which proves that the load ran to its end in spite of
        // the signals and was not merely abandoned with a tidy status.
        EXPECT_EQ(VerifyFlash(), 0) << row.name;
    }
}

// A load that failed after the erase leaves the unattended window at its message box, which nobody answers
// offscreen: a script or service manager that stops it then must not have to kill it.
TEST_F(ProcessSignalTest, AfterAFailedLoadASignalEndsTheWindowAtOnceWithTheFailuresStatus) {
    struct TRow {
        // Also used to build the expected notice, so it must be the exact name of the signal in
        // the same row and cannot be a free description.
        const char* name;
        std::vector<std::string> fault;
        int signal;
    };
    // The load fails in two ways, by a wrong reply to a packet and by a connection closed in the
    // middle.
    const TRow rows[] = {
        {"SIGTERM", {"--fault-wrong-reply-packet", "10"}, SIGTERM},
        {"SIGINT", {"--fault-wrong-reply-packet", "10"}, SIGINT},
        {"SIGTERM", {"--fault-close-after-packet", "20"}, SIGTERM},
    };
    for (const TRow& row : rows) {
        fs::remove(Log());
        auto simulator = Simulator(row.fault);
        std::vector<std::string> switches = UnattendedRun(*simulator);
        switches.push_back("/Invisible");
        auto updater = Updater(switches);
        // The failure (a reset connection, or a packet without its answer) is written to standard error
        // before its message box is shown.
        if (!updater->WaitForOutput("didfwupdate: ", seconds(30), true)) {
            // Reports and goes on, where an ASSERT would leave the whole test, so the remaining
            // rows still run. Finish is called here just to collect the error output for the
            // report.
            ADD_FAILURE() << row.name << ": no failure reported\n" << updater->Finish(seconds(1)).err;
            continue;
        }
        ::usleep(200000);
        // The pause of 0.2 s before this gives the message box time to open after the failure text
        // was written. The signal is meant to reach the updater while the box waits for an answer.
        updater->Signal(row.signal);
        const CProcessResult end = updater->Finish(seconds(10));
        EXPECT_FALSE(end.timedOut) << row.name << ": the signal was ignored\n" << end.err;
        EXPECT_EQ(end.signal, 0) << row.name;
        // The caller gets the status of the failed load, 1, and not a death by signal, so the
        // reason for the failure is not masked by the way the window was stopped.
        EXPECT_EQ(end.exitStatus, 1) << row.name << ": the failed load's status\n" << end.err;
        EXPECT_NE(
            end.err.find(std::string("didfwupdate: ") + row.name + " received after the load had ended"),
            std::string::npos)
            << row.name << "\n"
            << end.err;
    }
}

TEST_F(ProcessSignalTest, ASessionBusThatNeverAnswersHoldsNothingUp) {
    const CFakeSessionBus stalled((folder / "bus").string(), false);
    CChildProcess::TOptions options;
    // Set before Updater is called, which then keeps this address and does not remove the
    // variable.
    options.environment.emplace("DBUS_SESSION_BUS_ADDRESS", stalled.Address());

    auto encrypt = Updater({"/Encrypt:" + imageFile.string()}, options);
    const CProcessResult encrypted = encrypt->Finish(seconds(20));
    EXPECT_FALSE(encrypted.timedOut) << "the window starts and closes without waiting for the bus";
    EXPECT_EQ(encrypted.exitStatus, 0) << encrypted.err;
    EXPECT_TRUE(fs::exists(folder / "small.enc"));
    // Has to be checked before the load below, which does turn to the bus and would change the
    // count.
    EXPECT_EQ(stalled.Connections(), 0) << "a command that loads nothing never asks the bus";

    auto simulator = Simulator({});
    auto run = Updater(UnattendedRun(*simulator), options);
    const CProcessResult loaded = run->Finish(seconds(30));
    EXPECT_FALSE(loaded.timedOut);
    EXPECT_EQ(loaded.exitStatus, 0) << loaded.err;
    // The silent bus costs the run its progress broadcast and nothing else: the status is still 0
    // and the flash is verified below.
    EXPECT_NE(loaded.err.find("the session bus did not answer within 250 ms; the load's progress is not "
                              "broadcast."),
              std::string::npos)
        << loaded.err;
    EXPECT_EQ(VerifyFlash(), 0);

    // On a display, Qt's accessibility bridge asks the bus while the window is made: that must not wait
    // either.
    const std::string xvfbRun = ProgramPath("xvfb-run");
    // Returns without marking the test as skipped, so the results of the checks above still count.
    if (xvfbRun.empty()) {
        std::cout << "xvfb-run is missing: the start on a display is not tried\n";
        return;
    }
    // Left by the first encryption; without removing it the check for the file below would pass
    // even if this run wrote nothing.
    fs::remove(folder / "small.enc");
    // Built by hand and not through Updater, which would set the offscreen platform and so keep
    // the window off the display that this part is about.
    CChildProcess::TOptions onDisplay = options;
    onDisplay.environment.emplace("XDG_RUNTIME_DIR", folder.Path().string());
    onDisplay.environment.emplace("ASAN_OPTIONS", "detect_leaks=0");
    const CProcessResult shown =
        CChildProcess({xvfbRun, "-a", DIDFWUPDATE_EXECUTABLE, "/Encrypt:" + imageFile.string()}, onDisplay)
            .Finish(seconds(30));
    EXPECT_FALSE(shown.timedOut) << shown.err;
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_TRUE(fs::exists(folder / "small.enc"));
    EXPECT_NE(shown.err.find("the session bus did not answer within 250 ms; it is not used"),
              std::string::npos)
        << shown.err;
}

TEST_F(ProcessSignalTest, WithoutARuntimeFolderAnotherUsersFileCannotStopTheStart) {
    // Changing a file's owner to another user and starting a child under another user id both need
    // root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two other users; CI runs this as root";
    }
    // The updater runs as one unused user id; another one had made the old fallback lock file first.
    constexpr uid_t kUser = 54321;
    constexpr uid_t kOtherUser = 54322;
    const fs::path oldLock = "/tmp/DIDFWUpdateMutex-" + std::to_string(kUser);
    // symlink_status looks at the entry itself, so a link that points nowhere also counts as
    // existing and is left alone. exists(oldLock) would follow the link and report nothing there.
    if (fs::exists(fs::symlink_status(oldLock))) {
        GTEST_SKIP() << oldLock << " exists already; it is not this test's to replace";
    }
    WriteWholeFile(oldLock, "");
    ASSERT_EQ(::chown(oldLock.c_str(), kOtherUser, kOtherUser), 0);
    const fs::path home = folder / "home";
    fs::create_directory(home);
    // The updater runs as this user and has to create both its .cache folder and small.enc in
    // here.
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    // 0711 lets the other user pass through the folder to its home by name, without being able to
    // list it.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0711), 0);
    const fs::path image = home / "small.s37";
    WriteWholeFile(image, SmallImage());
    ASSERT_EQ(::chown(image.c_str(), kUser, kUser), 0);

    CChildProcess::TOptions options;
    options.user = kUser;
    options.group = kUser;
    // With both XDG folders unset, the updater has to derive its lock folder from HOME. An
    // inherited XDG_CACHE_HOME would lead it away from the .cache folder checked below.
    options.environment = {{"HOME", home.string()},
                           {"XDG_RUNTIME_DIR", std::nullopt},
                           {"XDG_CACHE_HOME", std::nullopt},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    const CProcessResult end =
        CChildProcess({DIDFWUPDATE_EXECUTABLE, "/Encrypt:" + image.string()}, options).Finish(seconds(30));
    // Removed before the checks, so that a failing one does not leave the file in /tmp, where it
    // would make the next run skip.
    fs::remove(oldLock);
    EXPECT_FALSE(end.timedOut) << "the refusal's message box would wait for ever";
    EXPECT_EQ(end.exitStatus, 0) << end.err;
    EXPECT_TRUE(fs::exists(home / "small.enc"));
    const fs::path lockFolder = home / ".cache" / "didfwupdate";
    struct stat status {};
    // lstat does not follow links, so a link in place of the folder would be seen with its own
    // mode and owner.
    ASSERT_EQ(::lstat(lockFolder.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
    // folder mode of 040700 becomes 0700. Nobody but the owner may enter.
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    EXPECT_EQ(status.st_uid, kUser);
}

} // namespace
