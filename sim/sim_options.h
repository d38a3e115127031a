#pragma once

#include "sim/discovery_reply.h"
#include "sim/fault_plan.h"
#include "sim/sim_device.h"

#include <cstdint>
#include <optional>
#include <string>

// Everything the simulator is told on its command line.
struct SSimOptions {
    std::optional<std::string> tcp; // "A.B.C.D:PORT"; on by default when no --pty is given
    std::optional<std::string> pty; // path of the link to create
    SSimFirmware firmware;
    std::optional<std::string> flash;
    std::optional<std::string> log;
    std::optional<std::string> stats;
    bool discovery = false;
    std::string discoveryBind = "0.0.0.0";
    std::uint16_t discoveryPort = kDiscoveryPort;
    MacAddress mac{0x00, 0x20, 0x4A, 0x00, 0x00, 0x01};
    std::int64_t discoveryFloodMs = 0; // after a probe, another answer every this many ms (0: never)
    std::optional<std::uint32_t> baud; // model the serial line's speed
    bool baudOnTcp = false;
    std::int64_t replyDelayMs = 0;
    bool once = false;
    SFaultSettings faults;
    std::string label; // "device K" for one device of a site (--count), empty for a lone device
};
