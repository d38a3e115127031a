#pragma once

#include "discovery/discovered_interface.h"

#include <ostream>

// GoogleTest shows an interface in a failure by its line, not as raw bytes.
inline void PrintTo(const TDiscoveredInterface& unit, std::ostream* out) {
    *out << '"' << DiscoveredInterfaceLine(unit) << '"';
}
