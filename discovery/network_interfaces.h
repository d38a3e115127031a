#pragma once

#include "discovery/network_adapters.h"

#include <vector>

// The machine's network interfaces in the system's order, one record per interface with its first
// IPv4 address. Throws CException "Getting adaptor information failed." when the system cannot list them.
std::vector<TInterfaceRecord> ReadNetworkInterfaces();
