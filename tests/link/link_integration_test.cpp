#include "common/exception.h"
#include "link/did_comms.h"
#include "loader/load_sequence.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The updater's loader through a real link into the simulated device, checked by the simulator's flash.
class LinkIntoSimulator : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    // The reference points into sim_, so it is good only until the next Start, which replaces the
    // process object.
    CSimulatorProcess& Start(const std::vector<std::string>& arguments) { return sim_.emplace(arguments); }

    // Loads the sample image through the link and collects the progress it reports.
    void Load(CDIDComms& link) {
        std::ifstream image(DIDFW_SAMPLE_IMAGE, std::ios::binary);
        // A failed assertion leaves only Load, not the test. progress_ then stays empty, which
        // ExpectFlashHoldsTheImage reports as a failure.
        ASSERT_TRUE(image) << DIDFW_SAMPLE_IMAGE;
        LoadFirmware(CommsRead, &link, CommsWrite, &link, &LinkIntoSimulator::Progress, &progress_, image);
    }

    void ExpectFlashHoldsTheImage() {
        EXPECT_FALSE(progress_.empty());
        // The check above does not stop the method, so an empty list is turned into -1 here;
        // back() on an empty vector is undefined.
        EXPECT_EQ(progress_.empty() ? -1 : progress_.back(), 100);
        const CProcessResult run =
            RunSimulator({"verify", "--flash", Path("flash"), "--image", DIDFW_SAMPLE_IMAGE});
        const std::string output = run.out + run.err;
        EXPECT_EQ(run.exitStatus, 0) << output;
    }

    // Static, so that it can be passed as a plain function; the context is the address of
    // progress_ that Load hands over.
    static void Progress(void* context, std::int32_t percent) {
        static_cast<std::vector<std::int32_t>*>(context)->push_back(percent);
    }

    // Declared before sim_ so that it is destroyed after it: the simulator object is gone before
    // the folder with its files.
    CTemporaryFolder folder_;
    std::optional<CSimulatorProcess> sim_;
    std::vector<std::int32_t> progress_;
};

TEST_F(LinkIntoSimulator, LoadOverTcp) {
    // Port 0 lets the system choose a free port, so parallel runs do not collide; TcpPort gives
    // the number chosen.
    auto& sim = Start({"--tcp", "127.0.0.1:0", "--once", "--flash", Path("flash")});
    {
        CDIDComms link;
        link.OpenSocket("127.0.0.1", sim.TcpPort());
        Load(link);
        link.Close();
    }
    // Nothing stops the simulator here: with --once it must end by itself within ten seconds of
    // the link's close.
    ASSERT_EQ(sim_->WaitExit(10s), 0) << sim_->Errors();
    ExpectFlashHoldsTheImage();
}

TEST_F(LinkIntoSimulator, LoadOverTcpWithPacketsTheDeviceAsksAgain) {
    // The fault options concern packet 3, twice; the load must still reach 100 percent and leave
    // the same flash as an undisturbed one.
    auto& sim = Start({"--tcp", "127.0.0.1:0", "--once", "--flash", Path("flash"), "--fault-retry-packet",
                       "3", "--fault-retry-times", "2"});
    {
        CDIDComms link;
        link.OpenSocket("127.0.0.1", sim.TcpPort());
        Load(link);
        link.Close();
    }
    ASSERT_EQ(sim_->WaitExit(10s), 0) << sim_->Errors();
    ExpectFlashHoldsTheImage();
}

TEST_F(LinkIntoSimulator, LoadOverThePseudoTerminal) {
    Start({"--pty", Path("ttyDID"), "--flash", Path("flash")});
    {
        CDIDComms link;
        link.OpenSerial(Path("ttyDID"));
        Load(link);
        link.Close();
    }
    // The flash appears once the simulator has read the end-of-load command.
    for (int i = 0; i < 500 && !std::filesystem::exists(Path("flash")); ++i) {
        // At most 500 waits of 10 ms, about five seconds. Running out is no failure here; the
        // verify run below then finds no flash.
        std::this_thread::sleep_for(10ms);
    }
    // Started without --once, so the test has to end the process itself.
    EXPECT_EQ(sim_->Stop(), 0) << sim_->Errors();
    ExpectFlashHoldsTheImage();
}

TEST_F(LinkIntoSimulator, VersionQueryOverBothLinks) {
    auto& sim = Start({"--tcp", "127.0.0.1:0", "--pty", Path("ttyDID"), "--firmware-version", "3.2.17"});
    struct Row {
        const char* what;
        std::function<void(CDIDComms&)> open;
    };
    const Row rows[] = {
        {"tcp", [&](CDIDComms& link) { link.OpenSocket("127.0.0.1", sim.TcpPort()); }},
        {"pty", [&](CDIDComms& link) { link.OpenSerial(Path("ttyDID")); }},
    };
    for (const auto& row : rows) {
        CDIDComms link;
        row.open(link);
        std::array<std::uint8_t, 3> version{};
        EXPECT_TRUE(GetDeviceFirmwareVersion(CommsRead, &link, CommsWrite, &link, version)) << row.what;
        EXPECT_EQ(version, (std::array<std::uint8_t, 3>{3, 2, 17})) << row.what;
    }
}

TEST_F(LinkIntoSimulator, ADeviceThatHangsUpMidLoadEndsTheLoadWithAnError) {
    auto& sim = Start({"--tcp", "127.0.0.1:0", "--once", "--fault-close-after-packet", "5"});
    CDIDComms link;
    link.OpenSocket("127.0.0.1", sim.TcpPort());
    // Either the next reply reads as nothing or the next packet is refused: the load stops with an error.
    EXPECT_THROW(Load(link), std::exception);
    // An empty list counts as 100 and fails too: the load must have reported some progress before
    // it broke, with a last figure below 100.
    EXPECT_NE(progress_.empty() ? 100 : progress_.back(), 100) << "a broken load never reports completion";
    EXPECT_NO_THROW(link.Close());
}

} // namespace
