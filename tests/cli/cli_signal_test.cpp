// didfw under signals and with its output gone, against didfw-sim: the simulator holds the load at a known
// step (a late reply), the test acts while it stands there, and the simulator's log and flash tell what
// reached the device.
#include "support/child_process.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Drives didfw as a child process while the simulator holds back one reply, so that a signal or a
// closed pipe lands at a chosen step. A test starts the simulator, starts didfw on its port, waits
// until the log shows the wanted bytes, acts, and collects the process's end with Finish. The
// helpers share one log and one flash file in the fixture's folder. Tests that loop over rows
// remove the log before the next simulator starts, because the waits would otherwise be met by the
// row before.
class DidfwSignalTest : public testing::Test {
protected:
    std::string LogPath() const { return (directory_ / "sim.log").string(); }
    std::string FlashPath() const { return (directory_ / "flash.bin").string(); }

    // Port 0 lets the system choose a free port, so callers ask TcpPort() for the real one. The
    // options are taken by value because the shared ones are appended to them.
    std::unique_ptr<CSimulatorProcess> Simulator(std::vector<std::string> options) {
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--flash", FlashPath(), "--log", LogPath()});
        return std::make_unique<CSimulatorProcess>(options);
    }

    // Waits until the simulator has received count units starting with these bytes.
    bool WaitForReceived(const std::string& startHex, std::size_t count = 1) {
        // The comparison is "at least", so a unit that arrives between two looks at the log cannot
        // make the wait miss its count. The result is false when 20 s pass first.
        return WaitForFile(
            LogPath(), [&](const std::string& log) { return ReceivedCount(log, startHex) >= count; },
            seconds(20));
    }

    std::size_t Received(const std::string& startHex) {
        std::size_t count = 0;
        // Uses the waiting helper for a single look: the time-out is zero and the predicate
        // accepts whatever the log holds. The count stays 0 if the predicate is not run.
        WaitForFile(
            LogPath(),
            [&](const std::string& log) {
                count = ReceivedCount(log, startHex);
                return true;
            },
            milliseconds(0));
        return count;
    }

    // The simulator writes its flash once it has taken "CC", which may be just after didfw has ended.
    int VerifyFlash() {
        // The wait's own result is not looked at. If the line has not come after 20 s, the
        // comparison still runs and its exit status, 0 for a match, decides.
        WaitForFile(
            LogPath(), [](const std::string& log) { return log.find("flash written") != std::string::npos; },
            seconds(20));
        return RunSimulator({"verify", "--flash", FlashPath(), "--image", DIDFW_SAMPLE_IMAGE}).exitStatus;
    }

    static std::size_t Occurrences(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        // The search resumes one character after the last match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    CTemporaryFolder directory_;
};

// These are ASCII codes spelled as the simulator's log spells them: 47 4C 44 4E is "GLDN", and 67
// 69 66 65 0D is "gife" with a carriage return. kPacket is just the first byte, so it matches
// whatever follows.
constexpr char kGLDN[] = "47 4C 44 4E";
constexpr char kVersionQuery[] = "67 69 66 65 0D";
constexpr char kErase[] = "45 4D";
constexpr char kPacket[] = "53";

TEST_F(DidfwSignalTest, BeforeTheEraseASignalEndsDidfwAtOnceAndNothingIsErased) {
    struct TRow {
        const char* name;
        std::vector<std::string> command; // after the target options
        const char* lateStep;
        // Must be the log's spelling of the same step as lateStep; otherwise the signal would be
        // sent while no reply is held back.
        const char* waitFor;
        int signal;
        const char* message; // on standard error, or in the JSON event on standard output
        bool json;
    };
    const TRow rows[] = {
        {"Ctrl-C at loader access",
         {"update"},
         "GLDN",
         kGLDN,
         SIGINT,
         "didfw: Interrupted by SIGINT before the device was erased; its firmware is unchanged.\n",
         false},
        {"SIGTERM at loader access",
         {"update"},
         "GLDN",
         kGLDN,
         SIGTERM,
         "didfw: Interrupted by SIGTERM before the device was erased; its firmware is unchanged.\n",
         false},
        {"SIGHUP at loader access",
         {"update"},
         "GLDN",
         kGLDN,
         SIGHUP,
         "didfw: Interrupted by SIGHUP before the device was erased; its firmware is unchanged.\n",
         false},
        {"Ctrl-C at loader access, JSON",
         {"update", "--json"},
         "GLDN",
         kGLDN,
         SIGINT,
         R"({"event":"error","kind":"interrupted","message":"Interrupted by SIGINT before the device was )"
         R"(erased; its firmware is unchanged."})"
         "\n",
         true},
        {"Ctrl-C during the version query",
         {"version"},
         "gife",
         kVersionQuery,
         SIGINT,
         "didfw: Interrupted by SIGINT before the device was erased; its firmware is unchanged.\n",
         false},
    };
    for (const TRow& row : rows) {
        // A log left by the row before could already hold the awaited bytes, and the signal would
        // then go out before this row's didfw had reached the step.
        fs::remove(LogPath());
        auto simulator = Simulator({"--fault-late-step", row.lateStep, "--fault-late-reply", "20000"});
        std::vector<std::string> arguments{DIDFW_PATH};
        arguments.insert(arguments.end(), row.command.begin(), row.command.end());
        arguments.insert(arguments.end(), {"--ip", "127.0.0.1", "--port", simulator->TcpPort()});
        if (row.command.front() == "update") {
            arguments.insert(arguments.end(), {"--image", DIDFW_SAMPLE_IMAGE});
        }
        CChildProcess didfw(arguments);
        // A failed ASSERT leaves the whole test, so the rows after this one are not run.
        ASSERT_TRUE(WaitForReceived(row.waitFor)) << row.name;
        didfw.Signal(row.signal);
        // The device holds its reply for 20 s: ending well before shows that nothing waited for it.
        const CProcessResult end = didfw.Finish(seconds(10));
        EXPECT_FALSE(end.timedOut) << row.name;
        EXPECT_EQ(end.signal, row.signal) << row.name << ": ends by the signal, so the shell reports 128+N";
        EXPECT_NE((row.json ? end.out : end.err).find(row.message), std::string::npos)
            << row.name << "\nout: " << end.out << "\nerr: " << end.err;
        EXPECT_EQ(Received(kErase), 0U) << row.name << ": the erase never reached the device";
        EXPECT_FALSE(fs::exists(FlashPath())) << row.name;
    }
}

TEST_F(DidfwSignalTest, DuringTheLoadSignalsAreHeldAndTheLoadFinishes) {
    struct TRow {
        const char* name;
        // Sent in this order. The notice is looked for by the first signal's name, so three
        // SIGINTs in a row must still give one SIGINT line.
        std::vector<int> sent;
        const char* notice;
    };
    const TRow rows[] = {
        {"Ctrl-C", {SIGINT}, "SIGINT received, but the device is erased"},
        {"SIGTERM", {SIGTERM}, "SIGTERM received, but the device is erased"},
        {"SIGHUP of a dropped session", {SIGHUP}, "SIGHUP received, but the device is erased"},
        {"Ctrl-C pressed again and again, then SIGTERM",
         {SIGINT, SIGINT, SIGINT, SIGTERM, SIGHUP},
         "SIGINT received, but the device is erased"},
        {"Ctrl-Z", {SIGTSTP}, "SIGTSTP received, but the device is erased"},
    };
    for (const TRow& row : rows) {
        fs::remove(LogPath());
        // Both files must go: an old "flash written" line would end VerifyFlash's wait at once,
        // and an old flash.bin would match the image whatever this row loaded.
        fs::remove(FlashPath());
        // Packet 5 is answered a second late: the signals come while the device is erased and half written.
        auto simulator = Simulator({"--fault-late-packet", "5", "--fault-late-reply", "1000"});
        CChildProcess didfw({DIDFW_PATH, "update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(),
                             "--image", DIDFW_SAMPLE_IMAGE});
        // The fifth packet has arrived and its answer is held for 1000 ms. Five signals with 20 ms
        // after each take about 100 ms, so they fit into that gap.
        ASSERT_TRUE(WaitForReceived(kPacket, 5)) << row.name;
        for (const int signal : row.sent) {
            // A standard signal that is already pending is not queued a second time. The pause
            // after each one lets repeated SIGINTs arrive as separate signals.
            didfw.Signal(signal);
            ::usleep(20000);
        }
        const CProcessResult end = didfw.Finish(seconds(60));
        EXPECT_EQ(end.exitStatus, 0) << row.name << "\n" << end.err;
        EXPECT_EQ(Occurrences(end.err, row.notice), 1U) << row.name << ": said once\n" << end.err;
        EXPECT_NE(end.err.find("stopping now would leave it without firmware"), std::string::npos)
            << row.name;
        EXPECT_NE(end.out.find("Firmware load complete."), std::string::npos) << row.name;
        EXPECT_EQ(VerifyFlash(), 0) << row.name << ": the device holds the whole image";
    }
}

// Nothing is at risk once "CC" was delivered: a signal while the restarted device is awaited ends the wait
// at once, and the result says what is known.
TEST_F(DidfwSignalTest, DuringTheConfirmationASignalEndsItAtOnce) {
    auto simulator = Simulator({"--fault-restart", "never"});
    CChildProcess didfw({DIDFW_PATH, "update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image",
                         DIDFW_SAMPLE_IMAGE});
    ASSERT_TRUE(didfw.WaitForOutput("waiting for the device to restart", seconds(60), true));
    ::usleep(1500000);
    const auto signalled = std::chrono::steady_clock::now();
    didfw.Signal(SIGINT);
    const CProcessResult end = didfw.Finish(seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, seconds(2)) << "not the 30 s of the bound";
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitStatus, 11) << end.err;
    EXPECT_NE(
        end.err.find("were delivered, but SIGINT ended the wait for the device's restart, so whether it "
                     "runs the new firmware is not known."),
        std::string::npos)
        << end.err;
    EXPECT_EQ(VerifyFlash(), 0);
}

TEST_F(DidfwSignalTest, AClosedOutputNeverStopsTheLoad) {
    struct TRow {
        const char* name;
        // Chooses the stream that is watched and then closed: standard output for JSON events,
        // standard error for progress lines.
        bool json;
    };
    const TRow rows[] = {
        {"--json into a pipe whose reader quit (| head -1)", true},
        {"progress lines into a closed standard error (a dropped session)", false},
    };
    for (const TRow& row : rows) {
        fs::remove(LogPath());
        fs::remove(FlashPath());
        auto simulator = Simulator({"--fault-late-packet", "5", "--fault-late-reply", "300"});
        std::vector<std::string> arguments{DIDFW_PATH,  "update",          "--ip",
                                           "127.0.0.1", "--port",          simulator->TcpPort(),
                                           "--image",   DIDFW_SAMPLE_IMAGE};
        if (row.json) {
            arguments.push_back("--json");
        }
        CChildProcess didfw(arguments);
        if (row.json) {
            // Closing waits for the first progress report, so the load is running and later
            // reports are written to a pipe without a reader.
            ASSERT_TRUE(didfw.WaitForOutput("\"progress\"", seconds(20))) << row.name;
            didfw.CloseOutput();
        } else {
            ASSERT_TRUE(didfw.WaitForOutput("Progress: 0 %", seconds(20), true)) << row.name;
            didfw.CloseError();
        }
        const CProcessResult end = didfw.Finish(seconds(60));
        EXPECT_EQ(end.signal, 0) << row.name << ": no SIGPIPE ends it";
        EXPECT_EQ(end.exitStatus, 0) << row.name << ": the status still tells the load's result";
        // One of didfw's streams is closed by now, so the proof comes from the device's side: 43
        // 43 is "CC", sent after the last packet.
        EXPECT_TRUE(WaitForReceived("43 43")) << row.name << ": the end of load was sent";
        EXPECT_EQ(VerifyFlash(), 0) << row.name;
    }
}

TEST_F(DidfwSignalTest, AfterAHeldSignalAFailedLoadStillReportsItsFailure) {
    // The connection drops after packet 20; a SIGTERM came at packet 5. The status is the load's, 5.
    auto simulator = Simulator(
        {"--fault-late-packet", "5", "--fault-late-reply", "500", "--fault-close-after-packet", "20"});
    CChildProcess didfw({DIDFW_PATH, "update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image",
                         DIDFW_SAMPLE_IMAGE});
    ASSERT_TRUE(WaitForReceived(kPacket, 5));
    // The answer to packet 5 is held for 500 ms, so the signal falls into the load. The load then
    // has to go on to packet 20 for the connection to drop there.
    didfw.Signal(SIGTERM);
    const CProcessResult end = didfw.Finish(seconds(60));
    // Zero means that didfw ended by itself: the held SIGTERM is not acted on later, even though
    // the load failed.
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exitStatus, 5) << end.err;
    EXPECT_NE(end.err.find("SIGTERM received, but the device is erased"), std::string::npos) << end.err;
    EXPECT_EQ(end.out.find("Firmware load complete."), std::string::npos);
}

} // namespace
