#pragma once

#include "discovery/network_adapters.h"

#include <filesystem>
#include <string_view>
#include <vector>

struct ifaddrs;

// The kind of the interface name from its sysfs entries under sysfsRoot (where the kernel's sysfs is
// mounted, "/sys"; a fake tree in tests): a missing or unreadable entry means Other.
EInterfaceKind ClassifyInterface(const std::filesystem::path& sysfsRoot, std::string_view name);

// Turns a getifaddrs() list into one record per interface, in the order in which each interface first
// appears, keeping its first IPv4 address and classifying it from sysfs under sysfsRoot.
std::vector<TInterfaceRecord> InterfaceRecordsFrom(const ifaddrs* list,
                                                   const std::filesystem::path& sysfsRoot);
