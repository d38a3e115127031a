#pragma once

#include "common/exception.h"
#include "discovery/discovered_interface.h"
#include "link/device_target.h"
#include "link/target_texts.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The text of --port: a TCP port from 1 to 65535. Throws CTargetError naming it, with the way to a serial
// port when it names one.
void CheckTcpPortOption(std::string_view text);

// The one device of --ip TEXT, on --port's port (port, given or not): TEXT may name its own port only when
// --port was not given. Throws CTargetError.
CDeviceTarget SingleIpTarget(std::string_view text, std::string_view port, bool portGiven);

// A device of a site as its list names it: the target and the label a targets file gives it after '#'
// ("plant room, 3rd floor"), empty when it has none.
struct CSiteTarget {
    CDeviceTarget target;
    std::string label;
};

// The most a targets file may hold: far more than any site's list, far less than a device that never ends.
inline constexpr std::size_t kMaxTargetsFileSize = std::size_t{1024} * 1024;

// A targets file: one target a line, "ip A.B.C.D[:PORT]" or "serial PORT"; blank lines and everything
// from a '#' on are left out, and so is a UTF-8 byte-order mark at its start. What follows the '#' on a
// target's own line is its label, trimmed. The file is a regular file
// of at most kMaxTargetsFileSize bytes, or standard input ("-", /dev/stdin). Throws CTargetError naming
// the file (and the line) when it is anything else, cannot be read, is not plain text, holds a wrong line
// or lists no device.
std::vector<CSiteTarget> ReadTargetsFile(const std::filesystem::path& file, std::string_view defaultPort);

// The target of an interface a discovery found: its address, on defaultPort. Throws CTargetError.
CDeviceTarget DiscoveredTarget(const TDiscoveredInterface& unit, std::string_view defaultPort);

// Throws CTargetError when two targets name one device: the same address and port, or the same serial
// port under two names (ttyUSB0 and /dev/ttyUSB0, or a link to it). Two loads at once into one device
// would each break the other after its erase.
void RefuseDuplicateTargets(const std::vector<CSiteTarget>& targets);
