/*
 * Builds interface records from the getifaddrs list, which has a separate entry for each address,
 * so one interface can appear several times. The entries are merged by name, and sysfs supplies
 * the link kind that the list lacks.
 */
#include "discovery/network_interfaces_linux.h"

#include "common/exception.h"
#include "discovery/network_interfaces.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <string>

namespace {

// ARPHRD_ETHER: Ethernet and Wi-Fi both report it; loopback, tunnels and the like report others.
constexpr int kEthernetLinkType = 1;

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. The caller must pass an IPv4 address: bytes 0A 01 02 03 give 0x0A010203.
std::uint32_t HostOrder(const sockaddr* address) {
    sockaddr_in inet{};
    std::memcpy(&inet, address, sizeof inet);
    return ntohl(inet.sin_addr.s_addr);
}

} // namespace

EInterfaceKind ClassifyInterface(const std::filesystem::path& sysfsRoot, std::string_view name) {
    const std::filesystem::path device = sysfsRoot / "class" / "net" / std::string(name);
    std::ifstream typeFile(device / "type");
    int type = 0;
    if (!(typeFile >> type) || type != kEthernetLinkType) {
        return EInterfaceKind::Other;
    }
    // With an error code, exists() returns false on failure instead of throwing, so an adapter
    // whose entries cannot be checked counts as Ethernet.
    std::error_code ignored;
    if (std::filesystem::exists(device / "wireless", ignored) ||
        std::filesystem::exists(device / "phy80211", ignored)) {
        return EInterfaceKind::Wireless;
    }
    return EInterfaceKind::Ethernet;
}

std::vector<TInterfaceRecord> InterfaceRecordsFrom(const ifaddrs* list,
                                                   const std::filesystem::path& sysfsRoot) {
    std::vector<TInterfaceRecord> records;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) {
            continue;
        }
        const std::string name = entry->ifa_name;
        auto record = std::find_if(records.begin(), records.end(),
                                   [&](const TInterfaceRecord& known) { return known.Name == name; });
        // The record is made even when this entry has no IPv4 address; a later entry of the same
        // name can still fill it in.
        if (record == records.end()) {
            records.push_back({name, ClassifyInterface(sysfsRoot, name), (entry->ifa_flags & IFF_UP) != 0U,
                               std::nullopt, 0});
            // push_back may have moved the records, so the iterator is taken afresh.
            record = std::prev(records.end());
        }
        // Only the first IPv4 address of an interface counts; its further addresses add nothing.
        if (record->IPv4Address || entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        record->IPv4Address = HostOrder(entry->ifa_addr);
        // Without a mask all bits are set, which makes the derived broadcast address the
        // interface's own address.
        record->IPv4Mask = entry->ifa_netmask != nullptr ? HostOrder(entry->ifa_netmask) : 0xFFFFFFFFU;
    }
    return records;
}

std::vector<TInterfaceRecord> ReadNetworkInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        throw CException("Getting adaptor information failed.");
    }
    // Frees the list on every way out, also when building the records throws; the records hold
    // copies and outlive it.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
    return InterfaceRecordsFrom(owned.get(), "/sys");
}
