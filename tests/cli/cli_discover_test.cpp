// didfw discover between network namespaces made by the test: the tool in one, a simulated Ethernet
// interface in another. It never runs in the machine's own namespace.
#include "discovery/network_namespaces.h"
#include "support/simulator_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

// The tool searches from one namespace and the simulator answers from the other, over a link with
// fixed addresses, so the output can be compared whole.
TEST(DidfwDiscoverTest, ListsTheSimulatedInterface) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs this as root";
    }
    // Declared before the simulator and so destroyed after it: the namespace outlasts the process
    // that runs in it.
    CNetworkNamespaces namespaces;
    const std::string pc = namespaces.Create("cli-pc");
    const std::string device = namespaces.Create("cli-dev");
    if (pc.empty() || device.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    ASSERT_FALSE(namespaces.Connect(pc, "10.211.0.1/24", device, "10.211.0.2/24").empty());

    // The second list is the command prefix that puts the simulator into the device's namespace.
    // The object lives to the end of the test, so one simulator answers both searches below.
    const CSimulatorProcess simulator({"--discovery", "--mac", "00:20:4a:0a:1b:2c"},
                                      {"ip", "netns", "exec", device});

    const CProcessResult discover =
        RunProcess({"ip", "netns", "exec", pc, DIDFW_PATH, "discover", "--timeout", "300"}, {},
                   std::chrono::seconds(30));
    EXPECT_EQ(discover.exitStatus, 0);
    EXPECT_EQ(discover.out, "10.211.0.2 at MAC 00:20:4a:0a:1b:2c\n");

    const CProcessResult json =
        RunProcess({"ip", "netns", "exec", pc, DIDFW_PATH, "discover", "--timeout", "300", "--json"}, {},
                   std::chrono::seconds(30));
    EXPECT_EQ(json.exitStatus, 0);
    // The JSON form is a single array on one line, ended by a newline, with the same address and
    // MAC as the text form.
    EXPECT_EQ(json.out, R"([{"address":"10.211.0.2","mac":"00:20:4a:0a:1b:2c"}])"
                        "\n");
}

// Guards the overall time limit: a search that waited for silence after each answer would never
// end here, because the next answer always comes first.
TEST(DidfwDiscoverTest, AResponderThatNeverFallsQuietCannotKeepItGoing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs this as root";
    }
    CNetworkNamespaces namespaces;
    const std::string pc = namespaces.Create("cli-flood-pc");
    const std::string device = namespaces.Create("cli-flood-dev");
    if (pc.empty() || device.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    ASSERT_FALSE(namespaces.Connect(pc, "10.212.0.1/24", device, "10.212.0.2/24").empty());

    // After the first answer the device sends another every 100 ms, each with a new MAC address.
    const CSimulatorProcess simulator(
        {"--discovery", "--mac", "00:20:4a:0a:1b:00", "--fault-discovery-flood", "100"},
        {"ip", "netns", "exec", device});

    // With --timeout 300 a run ends 3 s after it began at the latest.
    const auto started = std::chrono::steady_clock::now();
    // The 30 seconds are far above the limit checked below, so a search that runs somewhat too
    // long fails on its time and not by being cut off.
    const CProcessResult discover =
        RunProcess({"ip", "netns", "exec", pc, DIDFW_PATH, "discover", "--timeout", "300"}, {},
                   std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string& output = discover.out;
    EXPECT_EQ(discover.exitStatus, 0);
    EXPECT_LT(took, std::chrono::seconds(3 + 4)) << "the limit and the start of two programs";
    // The first line must be the configured address; the later ones differ from it only in the
    // last byte of the MAC.
    EXPECT_TRUE(output.starts_with("10.212.0.2 at MAC 00:20:4a:0a:1b:00\n")) << output;
    std::istringstream lines(output);
    // The set drops repeated lines while count takes every line, so the two are equal only if no
    // line came twice.
    std::set<std::string> distinct;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.starts_with("10.212.0.2 at MAC 00:20:4a:0a:1b:")) << line;
        distinct.insert(line);
    }
    EXPECT_EQ(distinct.size(), count) << "each line once";
    // One answer every 100 ms for 3 s makes about 30, so ten leaves room for a slow machine and
    // still shows that the search did not stop after the first answers.
    EXPECT_GE(count, 10U) << "the flooded answers were collected until the limit";
}

TEST(DidfwDiscoverTest, SaysSoWhenThereIsNoNetworkToSearch) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs this as root";
    }
    CNetworkNamespaces namespaces;
    // A namespace with nothing but its loopback interface.
    const std::string alone = namespaces.Create("cli-alone");
    if (alone.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    const CProcessResult discover =
        RunProcess({"ip", "netns", "exec", alone, DIDFW_PATH, "discover", "--timeout", "100"}, {},
                   std::chrono::seconds(30));
    // Both streams are joined, so the checks hold whichever of them carries the message.
    const std::string output = discover.out + discover.err;
    EXPECT_EQ(discover.exitStatus, 1) << output;
    EXPECT_NE(
        output.find("didfw: No network to search: no Ethernet or wireless adapter of this computer is up "
                    "with an IPv4 address."),
        std::string::npos)
        << output;
    // The missing network must be noticed before a search is announced.
    EXPECT_EQ(output.find("Searching"), std::string::npos) << output;
}
