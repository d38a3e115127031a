#pragma once

#include "discovery/network_adapters.h"

#include <filesystem>
#include <vector>

struct ifaddrs;

// Turns a getifaddrs() list into one record per interface, in the order in which each interface first
// appears, keeping its first IPv4 address and classifying it from sysfs under sysfsRoot.
std::vector<TInterfaceRecord> InterfaceRecordsFrom(const ifaddrs* list,
                                                   const std::filesystem::path& sysfsRoot);
