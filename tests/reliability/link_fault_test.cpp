// The link breaking in the middle of a load: the updater reports a clear error within its time-outs,
// never hangs and never says the load is complete.
#include "reliability_support.h"
#include "support/loopback_peer.h"
#include "support/simulator_process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kDeviceFailedStatus = 5;
constexpr auto kRunLimit = std::chrono::seconds(60);
const std::string kNoReply = "No reply loading firmware. Bad. Aborting.";

// An image of many full packets, more than loopback's socket buffers hold, so a peer that stops reading
// blocks the updater's writes.
std::string LargeImage(int records) {
    std::string image;
    image.reserve(static_cast<std::size_t>(records) * 65);
    char line[80];
    const std::string data(54, 'A');
    for (int record = 0; record < records; ++record) {
        // Round and round the device's 64 KiB, each record within it, with its checksum: the count, the
        // address and 27 bytes AA.
        const unsigned address = static_cast<unsigned>(record * 27) % (0x10000 - 27);
        const unsigned checksum = ~(0x1Eu + (address >> 8) + (address & 0xFFu) + 27u * 0xAAu) & 0xFFu;
        std::snprintf(line, sizeof line, "S11E%04X%s%02X\n", address, data.c_str(), checksum);
        image += line;
    }
    return image;
}

void ExpectFailedClearly(const CTimedResult& run, std::chrono::milliseconds budget) {
    EXPECT_EQ(run.result.exitStatus, kDeviceFailedStatus) << run.result.err;
    EXPECT_LT(run.elapsed, budget) << "the updater must give up within its time-outs";
    EXPECT_EQ(run.result.out.find("load complete"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.err.find("load complete"), std::string::npos) << run.result.err;
    // One line that starts with the program's name and says something beyond it.
    const auto message = run.result.err.substr(
        run.result.err.rfind("didfw: ") == std::string::npos ? 0 : run.result.err.rfind("didfw: "));
    EXPECT_EQ(message.rfind("didfw: ", 0), 0u) << run.result.err;
    EXPECT_GT(message.size(), std::string("didfw: ").size() + 10) << run.result.err;
}

class LinkFault : public testing::Test {
protected:
    CTemporaryFolder folder_;
};

TEST_F(LinkFault, PeerResetMidLoadIsAnErrorAtOnce) {
    CLoopbackPeer peer([](CLoopbackPeer& device) {
        device.AnswerLoadStart();
        for (int packet = 0; packet < 40; ++packet) {
            device.AcceptPacket();
        }
        device.Reset();
    });
    const auto run = RunDidfw(
        {"update", "--ip", "127.0.0.1", "--port", peer.Port(), "--image", DIDFW_SAMPLE_IMAGE}, kRunLimit);
    peer.Join();
    // A reset is noticed by the next read or write, long before any time-out.
    ExpectFailedClearly(run, 4000ms);
}

TEST_F(LinkFault, PeerThatStopsReadingEndsInTheWriteTimeOut) {
    const auto image = folder_.Write("large.s37", LargeImage(160000));
    CLoopbackPeer peer(
        [](CLoopbackPeer& device) {
            device.AnswerLoadStart();
            device.AcknowledgeWithoutReading();
        },
        4096);
    const auto run = RunDidfw(
        {"update", "--ip", "127.0.0.1", "--port", peer.Port(), "--image", image.string()}, kRunLimit);
    peer.Join();
    // The latest read's 5000 ms bound each of the two write attempts; the rest is the image and the sending.
    ExpectFailedClearly(run, 40000ms);
    EXPECT_GE(run.elapsed, 5000ms) << "the write must wait for its time-out: " << run.result.err;
    EXPECT_NE(run.result.err.find("The link to the device failed"), std::string::npos) << run.result.err;
}

struct CSimulatorCloseCase {
    const char* name;
    bool serial;
    std::chrono::milliseconds budget;
    std::vector<std::string> messages; // one of them, depending on whether a read or a write notices first
};

std::ostream& operator<<(std::ostream& out, const CSimulatorCloseCase& row) {
    return out << row.name;
}

class SimulatorCloses : public LinkFault, public testing::WithParamInterface<CSimulatorCloseCase> {};

TEST_P(SimulatorCloses, MidLoadIsAnErrorAndTheFlashIsNotWritten) {
    const auto& row = GetParam();
    const auto flash = folder_.Path() / "flash.bin";
    std::vector<std::string> options{"--flash", flash.string(), "--fault-close-after-packet", "30"};
    if (row.serial) {
        options.insert(options.end(), {"--pty", (folder_.Path() / "ttyDID").string()});
    } else {
        options.insert(options.end(), {"--tcp", "127.0.0.1:0"});
    }
    CSimulatorProcess simulator(options);
    std::vector<std::string> target =
        row.serial ? std::vector<std::string>{"--serial", simulator.PtyPath()}
                   : std::vector<std::string>{"--ip", "127.0.0.1", "--port", simulator.TcpPort()};
    std::vector<std::string> arguments{"update", "--image", DIDFW_SAMPLE_IMAGE};
    arguments.insert(arguments.end(), target.begin(), target.end());

    const auto run = RunDidfw(arguments, kRunLimit);

    ExpectFailedClearly(run, row.budget);
    EXPECT_TRUE(std::any_of(row.messages.begin(), row.messages.end(), [&](const std::string& message) {
        return run.result.err.find(message) != std::string::npos;
    })) << run.result.err;
    simulator.Stop();
    EXPECT_FALSE(fs::exists(flash)) << "no \"CC\" may reach the device after the link broke";
}

// The device drops the connection right after accepting the last packet: "CC" never reaches it, and the
// update must not say that the load is complete.
TEST_F(LinkFault, ADeviceThatClosesBeforeTheEndCommandFailsTheUpdate) {
    const auto flash = folder_.Path() / "flash.bin";
    CSimulatorProcess simulator(
        {"--tcp", "127.0.0.1:0", "--flash", flash.string(), "--fault-close-before-end", DIDFW_SAMPLE_IMAGE});
    const auto run = RunDidfw(
        {"update", "--ip", "127.0.0.1", "--port", simulator.TcpPort(), "--image", DIDFW_SAMPLE_IMAGE},
        kRunLimit);

    ExpectFailedClearly(run, 4000ms);
    EXPECT_NE(
        run.result.err.find("didfw: The end of the update may not have reached the device: the device "
                            "closed the connection before taking it. The new firmware may not be active; "
                            "run the same update again to complete it."),
        std::string::npos)
        << run.result.err;
    simulator.Stop();
    EXPECT_FALSE(fs::exists(flash)) << "the simulated device never got \"CC\"";
}

// Over the serial line the device stops reading while the updater still has packets to send: the write
// that no longer goes out ends within its time-out.
TEST_F(LinkFault, ASerialDeviceThatStopsReadingEndsTheUpdateInTheWriteTimeOut) {
    CSimulatorProcess simulator({"--pty", (folder_.Path() / "ttyDID").string(), "--fault-stop-reading", "1"});
    const auto run = RunDidfw({"update", "--serial", simulator.PtyPath(), "--image", DIDFW_SAMPLE_IMAGE},
                              std::chrono::seconds(40));

    ExpectFailedClearly(run, 15000ms);
    EXPECT_NE(
        run.result.err.find("didfw: CSerialPort::WriteSerial write timed out. The device stopped taking "
                            "data."),
        std::string::npos)
        << run.result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Links, SimulatorCloses,
    testing::Values(
        // A closed TCP connection reads as no reply at once.
        CSimulatorCloseCase{
            "tcp_connection_closed", false, 4000ms, {"The link to the device failed", kNoReply}},
        // The pty's other side going away costs at most one packet's 5000 ms reply time-out.
        CSimulatorCloseCase{
            "pty_other_side_closed", true, 12000ms, {"CSerialPort::ReadSerial read failed", kNoReply}}),
    [](const testing::TestParamInfo<CSimulatorCloseCase>& row) { return std::string(row.param.name); });

} // namespace
