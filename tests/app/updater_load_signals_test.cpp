// The updater's run under a signal, over a scripted view, in this test's own process: the signal handling
// of didfwupdate is installed here, and the test sends SIGTERM to itself while the simulator holds the load
// at packet 5.
#include "app/logic/exit_status.h"
#include "support/child_process.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "tests/app/logic_startup_fixture.h"
#include "update/load_signals.h"

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

using UpdaterLoadSignalsTest = CLogicStartupFixture;

TEST_F(UpdaterLoadSignalsTest, ASignalDuringTheLoadWaitsForItsEndAndThenClosesTheWindow) {
    LoadSignals::Install(
        [](std::string_view signal) { return "test: ended by " + std::string(signal) + "\n"; },
        STDERR_FILENO);
    const std::string log = (folder / "sim.log").string();
    const std::string flash = (folder / "flash.bin").string();
    CSimulatorProcess simulator({"--tcp", "127.0.0.1:0", "--fault-late-packet", "5", "--fault-late-reply",
                                 "800", "--log", log, "--flash", flash});
    std::thread signaller([&log] {
        if (WaitForFile(
                log, [](const std::string& text) { return ReceivedCount(text, "53") >= 5; },
                std::chrono::seconds(20))) {
            ::kill(::getpid(), SIGTERM);
        }
    });
    // Without "QUIT" the window would stay open after the run; the held signal closes it instead, at once:
    // the end message goes to standard error, not into a message box that would keep the program waiting.
    testing::internal::CaptureStderr();
    CUpdaterLogic& updater = Start({"/LIP", "/NoWarning", "/IP:127.0.0.1", "/Port:" + simulator.TcpPort(),
                                    "/FileName:" + imageFile.string()});
    const std::string err = testing::internal::GetCapturedStderr();
    signaller.join();
    EXPECT_TRUE(view.shown.empty()) << view.Texts().front();
    EXPECT_NE(err.find("didfwupdate: SIGTERM received, but the device is erased"), std::string::npos) << err;
    // The program ends once the load has ended: the restarted device is not waited for.
    EXPECT_NE(err.find("didfwupdate: The whole image and the end of the load (\"CC\") were delivered, but "
                       "SIGTERM ended the wait for the device's restart"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("closing as SIGTERM asked"), std::string::npos) << err;
    EXPECT_TRUE(updater.TerminationRequested());
    EXPECT_EQ(updater.ExitStatus(), ExitNotConfirmed);
    EXPECT_EQ(LoadSignals::HeldSignal(), SIGTERM);
    // The simulator writes its flash once it has taken "CC", which may be just after the run has ended.
    WaitForFile(
        log, [](const std::string& text) { return text.find("flash written") != std::string::npos; },
        std::chrono::seconds(20));
    EXPECT_EQ(RunSimulator({"verify", "--flash", flash, "--image", imageFile.string()}).exitStatus, 0);
}

} // namespace
