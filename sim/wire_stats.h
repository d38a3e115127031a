#pragma once

#include "sim/sim_device.h"

#include <cstdint>
#include <filesystem>
#include <string>

// The figures of one connection, for people (stderr) and for benchmarks (the --stats JSON file), which
// divide the updater's elapsed time by the wire time.
struct SWireStats {
    std::uint64_t connection = 0; // 1 for the first connection of this run
    SSimCounts counts;
    std::uint32_t baud = 38400;
    // From the first byte received to the last byte that crossed the line, as this simulator saw it.
    std::uint64_t exchangeMicroseconds = 0;
    FirmwareVersion firmware{}; // what the device's firmware reports at the connection's end
};

// The time the bytes in and out take on a serial line at baud, 10 bits a byte, in microseconds.
std::uint64_t WireTimeMicroseconds(std::uint64_t bytes, std::uint32_t baud);

// One line: "connection N: X bytes in, Y bytes out, P packets (A accepted, R retries asked), wire time W us
// at B baud", and after a load "; restart: boot 500 ms, firmware 3.4.0; L bytes lost while restarting".
std::string StatsSummary(const SWireStats& stats);

// {"connection", "bytes_in", "bytes_out", "packets", "packets_accepted", "retries_asked", "loads_completed",
//  "baud", "wire_time_us", "exchange_time_us", "bytes_lost", "restart" (the last restart's description, or
//  null), "firmware_version"} as a JSON object.
std::string StatsJson(const SWireStats& stats);

// Replaces the file with StatsJson as a whole. Throws std::system_error or std::filesystem errors.
void WriteStatsFile(const std::filesystem::path& file, const SWireStats& stats);
