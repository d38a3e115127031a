#pragma once

#include "common/exception.h"
#include "link/device_target.h"

#include <string_view>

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

// A serial port written as after --serial: a bare name (ttyUSB0) or a path. Throws CTargetError when empty.
CDeviceTarget SerialTarget(std::string_view text);

// The text without the blanks, tabs and carriage returns around it.
std::string_view TrimTargetText(std::string_view text);
