/*
 * Tests the way from interface records to the adapter list that callers share. Hand-made records
 * check the address, mask and broadcast texts. Builders that count their calls show that
 * CSharedNetworkAdapters tries again after a failure, keeps a successful list and lets concurrent
 * first callers share one build. The last test reads the machine's own interfaces, so it checks
 * only properties that do not depend on which ones exist.
 */
#include "common/exception.h"
#include "discovery/network_adapters.h"
#include "discovery/shared_network_adapters.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The first octet goes into the highest byte, in host order: Address(10, 1, 2, 3) is 0x0A010203.
constexpr std::uint32_t Address(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24U) | (b << 16U) | (c << 8U) | d;
}

TInterfaceRecord Ethernet(std::string name, std::uint32_t address, std::uint32_t mask) {
    return {std::move(name), EInterfaceKind::Ethernet, true, address, mask};
}

TEST(NetworkAdaptersTest, BroadcastIsAddressOrNotMask) {
    struct Row {
        const char* name;
        std::uint32_t address;
        std::uint32_t mask;
        const char* broadcast;
    };
    const Row rows[] = {
        {"class A network", Address(10, 1, 2, 3), Address(255, 0, 0, 0), "10.255.255.255"},
        {"class C network", Address(192, 168, 1, 20), Address(255, 255, 255, 0), "192.168.1.255"},
        {"mask across an octet", Address(172, 16, 5, 9), Address(255, 255, 240, 0), "172.16.15.255"},
        {"single host", Address(10, 0, 0, 7), Address(255, 255, 255, 255), "10.0.0.7"},
        {"empty mask", Address(1, 2, 3, 4), 0, "255.255.255.255"},
    };
    for (const Row& row : rows) {
        const TInterfaceRecord records[] = {Ethernet("eth0", row.address, row.mask)};
        const CNetworkAdapters adapters(records);
        // Must stop the test on a wrong count, since GetAdapter(0) is dereferenced next.
        ASSERT_EQ(adapters.Count(), 1U) << row.name;
        EXPECT_EQ(adapters.GetAdapter(0)->BroadcastAddress, row.broadcast) << row.name;
        EXPECT_EQ(adapters.GetAdapter(0)->IPAddress, FormatIPv4Address(row.address)) << row.name;
        EXPECT_EQ(adapters.GetAdapter(0)->SubnetMask, FormatIPv4Address(row.mask)) << row.name;
    }
    EXPECT_EQ(FormatIPv4Address(Address(192, 168, 1, 20)), "192.168.1.20");
}

TEST(SharedNetworkAdaptersTest, FailedBuildIsTriedAgainAndSuccessIsKept) {
    int builds = 0;
    CSharedNetworkAdapters shared([&] {
        ++builds;
        if (builds == 1) {
            throw CException("Getting adaptor information failed.");
        }
        return CNetworkAdapters(
            std::vector<TNetworkAdapter>{{"eth0", "10.0.0.1", "255.0.0.0", "10.255.255.255"}});
    });

    try {
        shared.Get();
        FAIL() << "the first build fails";
    } catch (const CException& error) {
        EXPECT_STREQ(error.what(), "Getting adaptor information failed.");
    }
    const CNetworkAdapters& first = shared.Get();
    EXPECT_EQ(first.Count(), 1U);
    // Comparing addresses proves that the same object comes back, not an equal copy.
    EXPECT_EQ(&shared.Get(), &first) << "the list is built once and kept";
    EXPECT_EQ(builds, 2);
}

TEST(SharedNetworkAdaptersTest, ConcurrentFirstCallsBuildOnce) {
    // Atomic because a broken guard would let several threads run the builder at once, and the
    // count must still be right then.
    std::atomic<int> builds = 0;
    CSharedNetworkAdapters shared([&] {
        ++builds;
        // Long enough that the other callers find the guard held and wait for this build.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return CNetworkAdapters(
            std::vector<TNetworkAdapter>{{"eth0", "10.0.0.1", "255.0.0.0", "10.255.255.255"}});
    });
    std::vector<const CNetworkAdapters*> seen(4, nullptr);
    std::vector<std::thread> callers;
    for (std::size_t index = 0; index < seen.size(); ++index) {
        // index is captured by value because the loop goes on changing it; each thread writes only
        // its own element of a vector that is already at full size, so no lock is needed.
        callers.emplace_back([&, index] { seen[index] = &shared.Get(); });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(builds.load(), 1);
    for (const CNetworkAdapters* list : seen) {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list, seen[0]);
        EXPECT_EQ(list->Count(), 1U) << "only a complete list is handed out";
    }
}

TEST(GetNetworkAdaptersTest, OneListPerProcessWithoutLoopback) {
    const CNetworkAdapters& adapters = GetNetworkAdapters();
    EXPECT_EQ(&GetNetworkAdapters(), &adapters);
    for (std::size_t index = 0; index < adapters.Count(); ++index) {
        const TNetworkAdapter* adapter = adapters.GetAdapter(index);
        EXPECT_NE(adapter->Description, "lo");
        EXPECT_NE(adapter->IPAddress, "0.0.0.0");
        EXPECT_NE(adapter->IPAddress.rfind("127.", 0), 0U) << adapter->Description;
    }
}

} // namespace
