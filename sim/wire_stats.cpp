/*
 * Turns the figures of one connection into a line for people, a JSON object and a file that holds
 * this object. Both texts take the wire time from the same calculation, over the bytes in and out
 * together, so they cannot disagree about it. The file is built under a second name and then
 * renamed over the target, so a reader finds either the old figures or the new ones.
 */
#include "sim/wire_stats.h"

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

std::uint64_t WireTimeMicroseconds(std::uint64_t bytes, std::uint32_t baud) {
    if (baud == 0) {
        return 0;
    }
    // Multiplying before dividing keeps the fraction until the end, where it is cut off: 3 bytes
    // at 38400 baud are 30000000 / 38400 = 781 us, not 3 times 260.
    return bytes * 10U * 1000000U / baud;
}

std::string StatsSummary(const SWireStats& stats) {
    const auto& counts = stats.counts;
    return "connection " + std::to_string(stats.connection) + ": " + std::to_string(counts.bytesIn) +
           " bytes in, " + std::to_string(counts.bytesOut) + " bytes out, " + std::to_string(counts.packets) +
           " packets (" + std::to_string(counts.packetsAccepted) + " accepted, " +
           std::to_string(counts.retriesAsked) + " retries asked), wire time " +
           std::to_string(WireTimeMicroseconds(counts.bytesIn + counts.bytesOut, stats.baud)) + " us at " +
           std::to_string(stats.baud) + " baud" +
           (counts.lastRestart ? "; restart: " + DescribeRestart(*counts.lastRestart) : "") +
           (counts.bytesLost > 0 ? "; " + std::to_string(counts.bytesLost) + " bytes lost while restarting"
                                 : "");
}

std::string StatsJson(const SWireStats& stats) {
    const auto& counts = stats.counts;
    const nlohmann::json json = {
        {"connection", stats.connection},
        {"bytes_in", counts.bytesIn},
        {"bytes_out", counts.bytesOut},
        {"packets", counts.packets},
        {"packets_accepted", counts.packetsAccepted},
        {"retries_asked", counts.retriesAsked},
        {"loads_completed", counts.loadsCompleted},
        {"baud", stats.baud},
        {"wire_time_us", WireTimeMicroseconds(counts.bytesIn + counts.bytesOut, stats.baud)},
        {"exchange_time_us", stats.exchangeMicroseconds},
        {"bytes_lost", counts.bytesLost},
        {"restart", counts.lastRestart ? nlohmann::json(DescribeRestart(*counts.lastRestart)) : nullptr},
        {"firmware_version", SimVersionText(stats.firmware)},
    };
    return json.dump(2) + "\n";
}

void WriteStatsFile(const std::filesystem::path& file, const SWireStats& stats) {
    std::filesystem::path temporary = file;
    temporary += ".partial";
    {
        // The inner block closes the stream before the rename, and the flush makes a failed write
        // show in the check below.
        std::ofstream out(temporary, std::ios::trunc);
        out << StatsJson(stats);
        out.flush();
        if (!out) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, file);
}
