// didfw discover between network namespaces made by the test: the tool in one, a simulated Ethernet
// interface in another. It never runs in the machine's own namespace.
#include "discovery/network_namespaces.h"

#include <chrono>
#include <gtest/gtest.h>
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
}
