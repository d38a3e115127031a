// didfw discover between network namespaces made by the test: the tool in one, a simulated Ethernet
// interface in another. It never runs in the machine's own namespace.
#include "discovery/network_namespaces.h"

#include <chrono>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

TEST(DidfwDiscoverTest, ListsTheSimulatedInterface) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs this as root";
    }
    CNetworkNamespaces namespaces;
    const std::string pc = namespaces.Create("cli-pc");
    const std::string device = namespaces.Create("cli-dev");
    if (pc.empty() || device.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    ASSERT_FALSE(namespaces.Connect(pc, "10.211.0.1/24", device, "10.211.0.2/24").empty());

    CChildProcess simulator(
        {"ip", "netns", "exec", device, DIDFW_SIM_PATH, "--discovery", "--mac", "00:20:4a:0a:1b:2c"});
    const auto ready = simulator.ReadLine(std::chrono::seconds(20));
    ASSERT_TRUE(ready && ready->starts_with("ready")) << ready.value_or("(nothing)");

    CChildProcess discover({"ip", "netns", "exec", pc, DIDFW_PATH, "discover", "--timeout", "300"});
    const std::string output = discover.ReadAll(std::chrono::seconds(30));
    EXPECT_EQ(discover.Wait(), 0);
    EXPECT_EQ(output, "10.211.0.2 at MAC 00:20:4a:0a:1b:2c\n");

    CChildProcess json({"ip", "netns", "exec", pc, DIDFW_PATH, "discover", "--timeout", "300", "--json"});
    EXPECT_EQ(json.ReadAll(std::chrono::seconds(30)),
              R"([{"address":"10.211.0.2","mac":"00:20:4a:0a:1b:2c"}])"
              "\n");
    EXPECT_EQ(json.Wait(), 0);
}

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
    CChildProcess simulator({"ip", "netns", "exec", device, DIDFW_SIM_PATH, "--discovery", "--mac",
                             "00:20:4a:0a:1b:00", "--fault-discovery-flood", "100"});
    const auto ready = simulator.ReadLine(std::chrono::seconds(20));
    ASSERT_TRUE(ready && ready->starts_with("ready")) << ready.value_or("(nothing)");

    // With --timeout 300 a run ends 3 s after it began at the latest.
    const auto started = std::chrono::steady_clock::now();
    CChildProcess discover({"ip", "netns", "exec", pc, DIDFW_PATH, "discover", "--timeout", "300"});
    const std::string output = discover.ReadAll(std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(discover.Wait(), 0);
    EXPECT_LT(took, std::chrono::seconds(3 + 4)) << "the limit and the start of two programs";
    EXPECT_TRUE(output.starts_with("10.212.0.2 at MAC 00:20:4a:0a:1b:00\n")) << output;
    std::istringstream lines(output);
    std::set<std::string> distinct;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.starts_with("10.212.0.2 at MAC 00:20:4a:0a:1b:")) << line;
        distinct.insert(line);
    }
    EXPECT_EQ(distinct.size(), count) << "each line once";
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
    CChildProcess discover(
        {"sh", "-c",
         std::string("ip netns exec ") + alone + " " + DIDFW_PATH + " discover --timeout 100 2>&1"});
    const std::string output = discover.ReadAll(std::chrono::seconds(30));
    EXPECT_EQ(discover.Wait(), 1) << output;
    EXPECT_NE(
        output.find("didfw: No network to search: no Ethernet or wireless adapter of this computer is up "
                    "with an IPv4 address."),
        std::string::npos)
        << output;
    EXPECT_EQ(output.find("Searching"), std::string::npos) << output;
}
