// Whole discoveries between network namespaces that each test makes for itself: the updater's side in
// one namespace, devices in others, joined by veth pairs. The probe goes to the real port 30718 and
// to the real broadcast addresses, which exist only inside these namespaces.

#include "network_namespaces.h"
#include "support/simulator_process.h"
#include "test_responder.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* kProbeError =
    "Error during device probe. Looks like the ethernet\r\nAdaptor was shut down. This normally means the "
    "DUT\r\nwas directly connected to the PC, instead of going\r\nthrough an Ethernet switch between PC and "
    "DUT.";

// What the probe program wrote, split into its kinds of lines.
struct TProbeOutput {
    std::vector<std::string> adapters;
    std::vector<std::string> lines;
    std::string error;
    bool done = false;
    int exitStatus = -1;
};

TProbeOutput Parse(const std::string& text, int exitStatus) {
    TProbeOutput output;
    output.exitStatus = exitStatus;
    // The probe error holds CR LF itself, so an error runs to the end of the output.
    if (const auto error = text.find("error "); error != std::string::npos) {
        output.error = text.substr(error + 6);
        if (!output.error.empty() && output.error.back() == '\n') {
            output.error.pop_back();
        }
    }
    std::size_t start = 0;
    while (start < text.size() && text.compare(start, 6, "error ") != 0) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind("adapter ", 0) == 0) {
            output.adapters.push_back(line.substr(8));
        } else if (line.rfind("line ", 0) == 0) {
            output.lines.push_back(line.substr(5));
        } else if (line == "done") {
            output.done = true;
        }
        start = end + 1;
    }
    return output;
}

class DiscoveryNetnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs these as root";
        }
        pc_ = namespaces_.Create("pc");
        if (pc_.empty()) {
            GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
        }
    }

    // A device namespace on its own network with the updater's namespace: PC at 10.N.0.1/24, device at
    // 10.N.0.2/24. Returns the device namespace.
    std::string AddNetwork(int network) {
        std::string device = namespaces_.Create("dev" + std::to_string(network));
        const std::string prefix = "10." + std::to_string(network) + ".0.";
        EXPECT_FALSE(device.empty());
        pcEnds_.push_back(namespaces_.Connect(pc_, prefix + "1/24", device, prefix + "2/24"));
        EXPECT_FALSE(pcEnds_.back().empty()) << "veth pair for network " << network;
        return device;
    }

    // The simulator in the device namespace, answering on 30718 with the given MAC; waits until it listens.
    static std::unique_ptr<CSimulatorProcess> StartSimulator(const std::string& device,
                                                             const std::string& mac) {
        return std::make_unique<CSimulatorProcess>(
            std::vector<std::string>{"--discovery", "--discovery-bind", "0.0.0.0", "--mac", mac},
            std::vector<std::string>{"ip", "netns", "exec", device});
    }

    // An in-test device on 30718 in the device namespace, for faults the simulator does not make.
    static std::unique_ptr<CTestResponder> StartResponder(const std::string& device) {
        return std::make_unique<CTestResponder>(CNetworkNamespaces::SocketIn(device, "0.0.0.0", 30718),
                                                CNetworkNamespaces::SocketIn(device, "0.0.0.0", 0));
    }

    // Runs the probe program in the updater's namespace to its end.
    TProbeOutput Discover() {
        const CProcessResult probe =
            RunProcess({"ip", "netns", "exec", pc_, DISCOVERY_PROBE_PATH}, {}, seconds(30));
        return Parse(probe.out, probe.exitStatus);
    }

    CNetworkNamespaces namespaces_;
    std::string pc_;
    std::vector<std::string> pcEnds_;
};

TEST_F(DiscoveryNetnsTest, SimulatorIsFoundWithItsAddressAndMac) {
    const std::string device = AddNetwork(201);
    const auto simulator = StartSimulator(device, "00:20:4a:12:34:56");

    const TProbeOutput output = Discover();
    EXPECT_EQ(output.exitStatus, 0) << output.error;
    EXPECT_EQ(output.adapters,
              (std::vector<std::string>{pcEnds_[0] + " 10.201.0.1 255.255.255.0 10.201.0.255"}))
        << "the namespace's loopback is no adapter";
    EXPECT_EQ(output.lines, (std::vector<std::string>{"10.201.0.2 at MAC 00:20:4a:12:34:56"}));
    EXPECT_TRUE(output.done);
}

TEST_F(DiscoveryNetnsTest, DevicesOnTwoNetworksAreBothFound) {
    const std::string first = AddNetwork(202);
    const std::string second = AddNetwork(203);
    const auto firstSimulator = StartSimulator(first, "00:20:4a:00:00:01");
    const auto secondSimulator = StartSimulator(second, "00:20:4a:00:00:02");

    TProbeOutput output = Discover();
    EXPECT_EQ(output.exitStatus, 0) << output.error;
    EXPECT_EQ(output.adapters.size(), 2U);
    std::sort(output.lines.begin(), output.lines.end());
    EXPECT_EQ(output.lines, (std::vector<std::string>{"10.202.0.2 at MAC 00:20:4a:00:00:01",
                                                      "10.203.0.2 at MAC 00:20:4a:00:00:02"}));
}

TEST_F(DiscoveryNetnsTest, WithoutAnswerFiveRoundsOfHalfASecondFindNothing) {
    const std::string device = AddNetwork(204);
    const auto listener = StartResponder(device); // receives the probes and stays silent

    const auto start = std::chrono::steady_clock::now();
    const TProbeOutput output = Discover();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(output.exitStatus, 0) << output.error;
    EXPECT_TRUE(output.lines.empty());
    const auto probes = listener->Received();
    ASSERT_EQ(probes.size(), 5U);
    for (const auto& probe : probes) {
        EXPECT_EQ(probe.data, (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0xF6}));
        EXPECT_EQ(probe.senderIP, "10.204.0.1");
    }
    for (std::size_t round = 1; round < probes.size(); ++round) {
        // Rounds are a wait apart; a little less than 500 ms allows for the delivery of the earlier probe.
        EXPECT_GE(probes[round].receivedAt - probes[round - 1].receivedAt, milliseconds(400))
            << "round " << round;
    }
    EXPECT_GE(elapsed, milliseconds(2500)) << "five waits of 500 ms";
    EXPECT_LT(elapsed, seconds(15)) << "far longer than five rounds";
}

TEST_F(DiscoveryNetnsTest, ReplyFromAnotherPortIsIgnored) {
    const std::string device = AddNetwork(205);
    const auto responder = StartResponder(device);
    responder->SetReplies({{LantronixReply({0x00, 0x20, 0x4A, 0x00, 0x00, 0x05}), true}});

    const TProbeOutput output = Discover();
    EXPECT_EQ(output.exitStatus, 0) << output.error;
    EXPECT_TRUE(output.lines.empty());
    EXPECT_EQ(responder->ReceivedCount(), 5U) << "the ignored reply must not end the probe rounds";
}

TEST_F(DiscoveryNetnsTest, SendFailureAfterTheAdapterWentDownIsTheProbeError) {
    struct Row {
        const char* name;
        std::vector<std::string> change; // after the adapter list was taken; "END" is the PC's veth end
    };
    const Row rows[] = {
        {"link down", {"link", "set", "END", "down"}},
        {"address removed", {"addr", "del", "10.206.0.1/24", "dev", "END"}},
    };
    const std::string device = AddNetwork(206);
    for (const Row& row : rows) {
        // Each row starts from a working network.
        CNetworkNamespaces::Run({"ip", "-n", pc_, "addr", "replace", "10.206.0.1/24", "dev", pcEnds_[0]});
        CNetworkNamespaces::Run({"ip", "-n", pc_, "link", "set", pcEnds_[0], "up"});

        CChildProcess probe({"ip", "netns", "exec", pc_, DISCOVERY_PROBE_PATH, "--pause"});
        const auto adapter = probe.ReadLine(seconds(20));
        ASSERT_TRUE(adapter.has_value()) << row.name;
        EXPECT_EQ(*adapter, "adapter " + pcEnds_[0] + " 10.206.0.1 255.255.255.0 10.206.0.255") << row.name;
        ASSERT_EQ(probe.ReadLine(seconds(20)), "ready") << row.name;

        std::vector<std::string> command = {"ip", "-n", pc_};
        for (const std::string& word : row.change) {
            command.push_back(word == "END" ? pcEnds_[0] : word);
        }
        ASSERT_EQ(CNetworkNamespaces::Run(command), 0) << row.name;
        probe.Write("go\n");

        const CProcessResult end = probe.Finish(seconds(30));
        const TProbeOutput output = Parse(end.out, end.exitStatus);
        EXPECT_EQ(output.exitStatus, 1) << row.name;
        EXPECT_EQ(output.error, kProbeError) << row.name;
        EXPECT_TRUE(output.lines.empty()) << row.name;
    }
}

} // namespace
