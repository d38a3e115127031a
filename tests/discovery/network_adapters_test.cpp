#include "common/exception.h"
#include "discovery/network_adapters.h"
#include "discovery/network_interfaces.h"
#include "discovery/network_interfaces_linux.h"
#include "discovery/shared_network_adapters.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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
        ASSERT_EQ(adapters.Count(), 1U) << row.name;
        EXPECT_EQ(adapters.GetAdapter(0)->BroadcastAddress, row.broadcast) << row.name;
        EXPECT_EQ(adapters.GetAdapter(0)->IPAddress, FormatIPv4Address(row.address)) << row.name;
        EXPECT_EQ(adapters.GetAdapter(0)->SubnetMask, FormatIPv4Address(row.mask)) << row.name;
    }
    EXPECT_EQ(FormatIPv4Address(Address(192, 168, 1, 20)), "192.168.1.20");
}

// A sysfs tree of our own under a temporary directory, removed with the fixture.
class CFakeSysfs {
public:
    CFakeSysfs()
        : root_(std::filesystem::temp_directory_path() /
                ("didfw-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        std::filesystem::create_directories(root_ / "class" / "net");
    }
    ~CFakeSysfs() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    CFakeSysfs(const CFakeSysfs&) = delete;
    CFakeSysfs& operator=(const CFakeSysfs&) = delete;

    enum class EExtra { None, WirelessDirectory, Phy80211Link };

    // typeText empty: the interface has no type file.
    void Add(const std::string& name, const std::string& typeText, EExtra extra = EExtra::None) {
        const auto device = root_ / "class" / "net" / name;
        std::filesystem::create_directories(device);
        if (!typeText.empty()) {
            std::ofstream(device / "type") << typeText << '\n';
        }
        if (extra == EExtra::WirelessDirectory) {
            std::filesystem::create_directories(device / "wireless");
        } else if (extra == EExtra::Phy80211Link) {
            std::filesystem::create_directories(root_ / "phy0");
            std::filesystem::create_directory_symlink(root_ / "phy0", device / "phy80211");
        }
    }

    const std::filesystem::path& Root() const { return root_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path root_;
};

TEST(ClassifyInterfaceTest, KindFromSysfs) {
    CFakeSysfs sysfs;
    struct Row {
        const char* name;
        const char* type;
        CFakeSysfs::EExtra extra;
        EInterfaceKind expected;
    };
    const Row rows[] = {
        {"eth0", "1", CFakeSysfs::EExtra::None, EInterfaceKind::Ethernet},
        {"wlan0", "1", CFakeSysfs::EExtra::WirelessDirectory, EInterfaceKind::Wireless},
        {"wlp2s0", "1", CFakeSysfs::EExtra::Phy80211Link, EInterfaceKind::Wireless},
        {"lo", "772", CFakeSysfs::EExtra::None, EInterfaceKind::Other},
        {"tun0", "65534", CFakeSysfs::EExtra::None, EInterfaceKind::Other},
        {"sit1", "776", CFakeSysfs::EExtra::None, EInterfaceKind::Other},
        {"notype0", "", CFakeSysfs::EExtra::None, EInterfaceKind::Other},
        {"garbage0", "ethernet", CFakeSysfs::EExtra::None, EInterfaceKind::Other},
        {"typeten0", "10", CFakeSysfs::EExtra::None, EInterfaceKind::Other},
    };
    for (const Row& row : rows) {
        sysfs.Add(row.name, row.type, row.extra);
        EXPECT_EQ(ClassifyInterface(sysfs.Root(), row.name), row.expected) << row.name;
    }
    EXPECT_EQ(ClassifyInterface(sysfs.Root(), "absent0"), EInterfaceKind::Other) << "no sysfs entry at all";
}

// A getifaddrs() list made by hand: entries keep their addresses alive and are linked in the order added.
class CFakeInterfaceList {
public:
    // address nothing: an entry without an address (as for a link-layer entry).
    void Add(const char* name, unsigned flags, std::optional<std::uint32_t> address = std::nullopt,
             std::uint32_t mask = 0) {
        Entry& entry = entries_.emplace_back();
        entry.name = name;
        entry.node.ifa_name = entry.name.data();
        entry.node.ifa_flags = flags;
        if (address) {
            entry.address.sin_family = AF_INET;
            entry.address.sin_addr.s_addr = htonl(*address);
            entry.mask.sin_family = AF_INET;
            entry.mask.sin_addr.s_addr = htonl(mask);
            entry.node.ifa_addr = reinterpret_cast<sockaddr*>(&entry.address);
            entry.node.ifa_netmask = reinterpret_cast<sockaddr*>(&entry.mask);
        }
        if (entries_.size() > 1) {
            entries_[entries_.size() - 2].node.ifa_next = &entry.node;
        }
    }
    const ifaddrs* Head() const { return entries_.empty() ? nullptr : &entries_.front().node; }

private:
    struct Entry {
        std::string name;
        ifaddrs node{};
        sockaddr_in address{};
        sockaddr_in mask{};
    };
    std::deque<Entry> entries_;
};

TEST(NetworkInterfacesTest, OnlyWiredAndWirelessAdaptersThatAreUpWithAnAddress) {
    CFakeSysfs sysfs;
    sysfs.Add("lo", "772");
    sysfs.Add("eth0", "1");
    sysfs.Add("wlan0", "1", CFakeSysfs::EExtra::WirelessDirectory);
    sysfs.Add("tun0", "65534");
    sysfs.Add("brport0", "1");
    sysfs.Add("eth1", "1");
    sysfs.Add("eth2", "1");
    sysfs.Add("eth3", "1");

    const unsigned up = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
    CFakeInterfaceList list;
    // Link-layer entries come first, in the system's order of interfaces...
    for (const char* name : {"lo", "eth0", "wlan0", "tun0", "brport0", "eth1", "eth2", "eth3", "gone0"}) {
        list.Add(name, std::string(name) == "eth3" ? 0U : up);
    }
    // ...then the IPv4 entries, here deliberately in another order.
    list.Add("wlan0", up, Address(10, 1, 2, 3), Address(255, 0, 0, 0));
    list.Add("lo", up | IFF_LOOPBACK, Address(127, 0, 0, 1), Address(255, 0, 0, 0));
    list.Add("eth0", up, Address(192, 168, 1, 20), Address(255, 255, 255, 0));
    list.Add("tun0", up, Address(10, 8, 0, 2), Address(255, 255, 255, 0));
    list.Add("eth1", up, Address(0, 0, 0, 0), 0);
    list.Add("eth2", up, Address(10, 20, 0, 5), Address(255, 255, 0, 0));
    list.Add("eth2", up, Address(10, 30, 0, 5), Address(255, 255, 255, 0));
    list.Add("eth3", 0, Address(192, 168, 7, 1), Address(255, 255, 255, 0));
    list.Add("gone0", up, Address(10, 9, 9, 9), Address(255, 255, 255, 0));

    const auto records = InterfaceRecordsFrom(list.Head(), sysfs.Root());
    ASSERT_EQ(records.size(), 9U) << "one record per interface";
    EXPECT_EQ(records[0].Name, "lo");
    EXPECT_EQ(records[1].Name, "eth0");
    EXPECT_FALSE(records[4].IPv4Address.has_value()) << "a bridge port without an address";

    const CNetworkAdapters adapters(records);
    const std::vector<TNetworkAdapter> expected = {
        {"eth0", "192.168.1.20", "255.255.255.0", "192.168.1.255"},
        {"wlan0", "10.1.2.3", "255.0.0.0", "10.255.255.255"},
        {"eth2", "10.20.0.5", "255.255.0.0", "10.20.255.255"}, // its first address only
    };
    std::vector<TNetworkAdapter> found;
    for (std::size_t index = 0; index < adapters.Count(); ++index) {
        found.push_back(*adapters.GetAdapter(index));
    }
    EXPECT_EQ(found, expected);
}

TEST(NetworkInterfacesTest, EmptyListIsNoError) {
    CFakeSysfs sysfs;
    EXPECT_TRUE(InterfaceRecordsFrom(nullptr, sysfs.Root()).empty());
    EXPECT_EQ(CNetworkAdapters(std::vector<TInterfaceRecord>{}).Count(), 0U);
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
    EXPECT_EQ(&shared.Get(), &first) << "the list is built once and kept";
    EXPECT_EQ(builds, 2);
}

TEST(SharedNetworkAdaptersTest, ConcurrentFirstCallsBuildOnce) {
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
