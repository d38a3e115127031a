#pragma once

#include "common/exception.h"
#include "discovery/discovered_interface.h"
#include "link/device_target.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A target that cannot be used as written: the command line is wrong, and nothing has been sent.
class CTargetError : public CException {
public:
    using CException::CException;
};

// The TCP port an Ethernet interface listens on unless a target names another.
inline constexpr std::string_view kDefaultTcpPort = "10001";

// A target written as "A.B.C.D" or "A.B.C.D:PORT" (an IPv4 address in four decimal numbers, a port from 1
// to 65535); defaultPort when it names none. Throws CTargetError, also for an address no device can have
// (0.0.0.0, the broadcast address, a multicast one).
CDeviceTarget IpTarget(std::string_view text, std::string_view defaultPort);

// The text of --port: a TCP port from 1 to 65535. Throws CTargetError naming it, with the way to a serial
// port when it names one.
void CheckTcpPortOption(std::string_view text);

// The one device of --ip TEXT, on --port's port (port, given or not): TEXT may name its own port only when
// --port was not given. Throws CTargetError.
CDeviceTarget SingleIpTarget(std::string_view text, std::string_view port, bool portGiven);

// A serial port written as after --serial: a bare name (ttyUSB0) or a path. Throws CTargetError when empty.
CDeviceTarget SerialTarget(std::string_view text);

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
