#pragma once

#include "discovery/network_adapters.h"

#include <filesystem>
#include <string_view>
#include <vector>

// The machine's network interfaces in the system's order, one record per interface with its first
// IPv4 address. sysfsRoot is where the kernel's sysfs is mounted ("/sys"; a fake tree in tests).
// Throws CException "Getting adaptor information failed." when the system cannot list them.
std::vector<TInterfaceRecord> ReadNetworkInterfaces(const std::filesystem::path& sysfsRoot);

// The kind of the interface name from its sysfs entries: a missing or unreadable entry means Other.
EInterfaceKind ClassifyInterface(const std::filesystem::path& sysfsRoot, std::string_view name);
