// How the Linux interface list becomes records: the kind of each interface from sysfs, its first IPv4
// address from getifaddrs().
#include "discovery/network_adapters.h"
#include "discovery/network_interfaces_linux.h"

#include <arpa/inet.h>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Gives host byte order, as the records hold it; CFakeInterfaceList::Add converts to network
// order.
constexpr std::uint32_t Address(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24U) | (b << 16U) | (c << 8U) | d;
}

// A sysfs tree of our own under a temporary directory, removed with the fixture.
class CFakeSysfs {
public:
    // The process ID separates test processes running at the same time, and the counter separates
    // fixtures within one process, so their trees do not mix.
    CFakeSysfs()
        : root_(std::filesystem::temp_directory_path() /
                ("didfw-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
        std::filesystem::create_directories(root_ / "class" / "net");
    }
    ~CFakeSysfs() {
        // With an error_code, remove_all reports file system errors without throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    CFakeSysfs(const CFakeSysfs&) = delete;
    CFakeSysfs& operator=(const CFakeSysfs&) = delete;

    // The two marks that make an interface of type 1 wireless instead of Ethernet.
    enum class EExtra { None, WirelessDirectory, Phy80211Link };

    // typeText empty: the interface has no type file.
    void Add(const std::string& name, const std::string& typeText, EExtra extra = EExtra::None) {
        const auto device = root_ / "class" / "net" / name;
        std::filesystem::create_directories(device);
        if (!typeText.empty()) {
            // The temporary stream closes at the end of this statement, so the file is complete
            // before ClassifyInterface reads it.
            std::ofstream(device / "type") << typeText << '\n';
        }
        if (extra == EExtra::WirelessDirectory) {
            std::filesystem::create_directories(device / "wireless");
        } else if (extra == EExtra::Phy80211Link) {
            std::filesystem::create_directories(root_ / "phy0");
            // The target is made first so that the link resolves; a dangling link would look
            // absent to a check that follows links. phy0 may already exist, but adding the same
            // interface name with this mark twice throws.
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
    // Type 1 alone means Ethernet. The value 10 catches a comparison that looks only at the first
    // character, and the word catches a parser that takes text for a number.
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
        // The rows share one tree, so their names must differ, or the marks of one row would
        // change the kind found for another.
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
        // Points into the entry's own string, so the name must not be changed after this.
        entry.node.ifa_name = entry.name.data();
        entry.node.ifa_flags = flags;
        // Without an address, ifa_addr and ifa_netmask stay null from the node's initialization,
        // and code walking the list has to allow for that.
        if (address) {
            entry.address.sin_family = AF_INET;
            entry.address.sin_addr.s_addr = htonl(*address);
            entry.mask.sin_family = AF_INET;
            entry.mask.sin_addr.s_addr = htonl(mask);
            entry.node.ifa_addr = reinterpret_cast<sockaddr*>(&entry.address);
            entry.node.ifa_netmask = reinterpret_cast<sockaddr*>(&entry.mask);
        }
        // Only the previous node needs linking: the new one's ifa_next is already null and so ends
        // the list.
        if (entries_.size() > 1) {
            entries_[entries_.size() - 2].node.ifa_next = &entry.node;
        }
    }
    // The nodes belong to this object: the pointer is valid only while it lives, and must not go
    // to freeifaddrs().
    const ifaddrs* Head() const { return entries_.empty() ? nullptr : &entries_.front().node; }

private:
    struct Entry {
        std::string name;
        ifaddrs node{};
        sockaddr_in address{};
        sockaddr_in mask{};
    };
    // A deque leaves existing elements in place when one is added at the end. The nodes point into
    // their own entry and to the next one, so a vector that reallocated would leave those pointers
    // dangling.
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
        // eth3 has no flags here or in its IPv4 entry below, so it counts as down whichever entry
        // is read.
        list.Add(name, std::string(name) == "eth3" ? 0U : up);
    }
    // ...then the IPv4 entries, here deliberately in another order.
    list.Add("wlan0", up, Address(10, 1, 2, 3), Address(255, 0, 0, 0));
    list.Add("lo", up | IFF_LOOPBACK, Address(127, 0, 0, 1), Address(255, 0, 0, 0));
    list.Add("eth0", up, Address(192, 168, 1, 20), Address(255, 255, 255, 0));
    list.Add("tun0", up, Address(10, 8, 0, 2), Address(255, 255, 255, 0));
    list.Add("eth1", up, Address(0, 0, 0, 0), 0);
    list.Add("eth2", up, Address(10, 20, 0, 5), Address(255, 255, 0, 0));
    // A second address for eth2 must neither replace the first nor add another record.
    list.Add("eth2", up, Address(10, 30, 0, 5), Address(255, 255, 255, 0));
    list.Add("eth3", 0, Address(192, 168, 7, 1), Address(255, 255, 255, 0));
    list.Add("gone0", up, Address(10, 9, 9, 9), Address(255, 255, 255, 0));

    const auto records = InterfaceRecordsFrom(list.Head(), sysfs.Root());
    // The 18 entries, nine link-layer and nine IPv4, merge by name into nine records. Stopping
    // here on a wrong count protects the indexing below.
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
    // A null head is how getifaddrs() presents a list without entries, so it must give no records
    // instead of being dereferenced.
    EXPECT_TRUE(InterfaceRecordsFrom(nullptr, sysfs.Root()).empty());
    EXPECT_EQ(CNetworkAdapters(std::vector<TInterfaceRecord>{}).Count(), 0U);
}

} // namespace
