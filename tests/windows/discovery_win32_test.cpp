// The Windows discovery under Wine, between network namespaces that each test makes for itself: the Windows
// programs and their whole Wine session in one namespace, the Linux simulator as the device in others. The
// probe goes to the real port 30718 and the real broadcast addresses, which exist only inside these
// namespaces.

#include "discovery/network_namespaces.h"
#include "namespace_wine_session.h"
#include "support/simulator_process.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::seconds;

constexpr const char* kProbeError =
    "Error during device probe. Looks like the ethernet\r\nAdaptor was shut down. This normally means the "
    "DUT\r\nwas directly connected to the PC, instead of going\r\nthrough an Ethernet switch between PC and "
    "DUT.";

// Undoes the text mode of the Windows C runtime, which writes every LF as CR LF (so the probe error's own
// CR LF arrive as CR CR LF): what remains is what the program wrote.
std::string AsWritten(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

// What the probe program wrote: "adapter ..." lines, "line ..." lines, "done", or "error TEXT" and the end.
struct TProbeOutput {
    std::vector<std::string> adapters;
    std::vector<std::string> lines;
    std::string error;
    bool done = false;
};

TProbeOutput Parse(const std::string& written) {
    const std::string text = AsWritten(written);
    TProbeOutput output;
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

class DiscoveryWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs these as root";
        }
        pc_ = namespaces_.Create("winpc");
        if (pc_.empty()) {
            GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
        }
    }

    // A device namespace on its own network with the PC's: PC at 10.N.0.1/24, device at 10.N.0.2/24.
    std::string AddNetwork(int network) {
        std::string device = namespaces_.Create("windev" + std::to_string(network));
        const std::string prefix = "10." + std::to_string(network) + ".0.";
        EXPECT_FALSE(device.empty());
        pcEnds_.push_back(namespaces_.Connect(pc_, prefix + "1/24", device, prefix + "2/24"));
        EXPECT_FALSE(pcEnds_.back().empty()) << "veth pair for network " << network;
        return device;
    }

    static std::unique_ptr<CSimulatorProcess> StartSimulator(const std::string& device,
                                                             const std::string& mac) {
        return std::make_unique<CSimulatorProcess>(
            std::vector<std::string>{"--discovery", "--discovery-bind", "0.0.0.0", "--mac", mac},
            std::vector<std::string>{"ip", "netns", "exec", device});
    }

    // Starts the Wine session inside the PC's namespace, once its networks are there.
    CNamespaceWineSession& Wine() {
        if (!wine_) {
            wine_.emplace(pc_, DIDFW_NETNS_WINE_PREFIX, DIDFW_WINE_RUN);
        }
        return *wine_;
    }

    TProbeOutput Discover() {
        const CProcessResult probe = Wine().Run(DISCOVERY_PROBE_EXE_PATH, {});
        exitStatus_ = probe.exitStatus;
        return Parse(probe.out);
    }

    // Declared first, so the namespaces go only after the Wine session in them has ended.
    CNetworkNamespaces namespaces_;
    std::optional<CNamespaceWineSession> wine_;
    std::string pc_;
    std::vector<std::string> pcEnds_;
    int exitStatus_ = -1;
};

TEST_F(DiscoveryWin32Test, WineListsTheNamespacesAdaptersAndTheSimulatorsAreFound) {
    const std::string first = AddNetwork(221);
    const std::string second = AddNetwork(222);
    const auto firstSimulator = StartSimulator(first, "00:20:4a:00:00:21");
    const auto secondSimulator = StartSimulator(second, "00:20:4a:00:00:22");

    TProbeOutput output = Discover();
    EXPECT_EQ(exitStatus_, 0) << output.error;
    // GetAdaptersInfo under Wine describes an adapter by its Linux name and leaves the loopback out, as
    // the Linux build does.
    std::sort(output.adapters.begin(), output.adapters.end());
    EXPECT_EQ(output.adapters,
              (std::vector<std::string>{pcEnds_[0] + " 10.221.0.1 255.255.255.0 10.221.0.255",
                                        pcEnds_[1] + " 10.222.0.1 255.255.255.0 10.222.0.255"}));
    std::sort(output.lines.begin(), output.lines.end());
    EXPECT_EQ(output.lines, (std::vector<std::string>{"10.221.0.2 at MAC 00:20:4a:00:00:21",
                                                      "10.222.0.2 at MAC 00:20:4a:00:00:22"}));
    EXPECT_TRUE(output.done);
}

TEST_F(DiscoveryWin32Test, DidfwDiscoverListsTheSimulatedInterface) {
    const std::string device = AddNetwork(223);
    const auto simulator = StartSimulator(device, "00:20:4a:0a:1b:2c");

    const CProcessResult discover = Wine().Run(DIDFW_EXE_PATH, {"discover", "--timeout", "300"});
    EXPECT_EQ(discover.exitStatus, 0) << discover.err;
    EXPECT_EQ(AsWritten(discover.out), "10.223.0.2 at MAC 00:20:4a:0a:1b:2c\n");

    const CProcessResult json = Wine().Run(DIDFW_EXE_PATH, {"discover", "--timeout", "300", "--json"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(AsWritten(json.out), R"([{"address":"10.223.0.2","mac":"00:20:4a:0a:1b:2c"}])"
                                   "\n");
}

TEST_F(DiscoveryWin32Test, WithoutAnyAdapterTheListCannotBeHad) {
    // Nothing but the loopback: GetAdaptersInfo has no adapter to report and fails, which on Windows is
    // the adapter error (the Linux build finds an empty list instead).
    const TProbeOutput output = Discover();
    EXPECT_EQ(exitStatus_, 1);
    EXPECT_TRUE(output.adapters.empty());
    EXPECT_EQ(output.error, "Getting adaptor information failed.");

    if (std::filesystem::exists(DIDFW_EXE_PATH)) {
        const CProcessResult discover = Wine().Run(DIDFW_EXE_PATH, {"discover", "--timeout", "100"});
        EXPECT_EQ(discover.exitStatus, 1);
        EXPECT_NE(discover.err.find("Getting adaptor information failed."), std::string::npos)
            << discover.err;
        EXPECT_EQ(discover.out, "");
    }
}

TEST_F(DiscoveryWin32Test, SendFailureAfterTheAdapterWentDownIsTheProbeError) {
    struct Row {
        const char* name;
        std::vector<std::string> change; // after the adapter list was taken; "END" is the PC's veth end
    };
    const Row rows[] = {
        {"link down", {"link", "set", "END", "down"}},
        {"address removed", {"addr", "del", "10.224.0.1/24", "dev", "END"}},
    };
    AddNetwork(224);
    for (const Row& row : rows) {
        // Each row starts from a working network.
        CNetworkNamespaces::Run({"ip", "-n", pc_, "addr", "replace", "10.224.0.1/24", "dev", pcEnds_[0]});
        CNetworkNamespaces::Run({"ip", "-n", pc_, "link", "set", pcEnds_[0], "up"});

        CChildProcess probe(Wine().Command(DISCOVERY_PROBE_EXE_PATH, {"--pause"}), Wine().Options());
        const auto adapter = probe.ReadLine(seconds(60));
        ASSERT_TRUE(adapter.has_value()) << row.name;
        EXPECT_EQ(AsWritten(*adapter + "\n"),
                  "adapter " + pcEnds_[0] + " 10.224.0.1 255.255.255.0 10.224.0.255\n")
            << row.name;
        const auto ready = probe.ReadLine(seconds(60));
        ASSERT_TRUE(ready.has_value()) << row.name;
        ASSERT_EQ(AsWritten(*ready + "\n"), "ready\n") << row.name;

        std::vector<std::string> command = {"ip", "-n", pc_};
        for (const std::string& word : row.change) {
            command.push_back(word == "END" ? pcEnds_[0] : word);
        }
        ASSERT_EQ(CNetworkNamespaces::Run(command), 0) << row.name;
        probe.Write("go\n");

        const CProcessResult end = probe.Finish(seconds(60));
        const TProbeOutput output = Parse(end.out);
        EXPECT_EQ(end.exitStatus, 1) << row.name;
        EXPECT_EQ(output.error, kProbeError) << row.name;
        EXPECT_TRUE(output.lines.empty()) << row.name;
    }
}

} // namespace
