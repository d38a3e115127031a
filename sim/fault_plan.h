#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

// The steps of the load sequence that a fault can be aimed at, named as on the command line.
enum class ESimStep { gsetM, gife, gufe, GLDN, EM };

// The step named by text ("gsetM", "gife", "gufe", "GLDN" or "EM", exact case); nothing for any other text.
std::optional<ESimStep> ParseSimStep(std::string_view name);

// What goes wrong when the device restarts after a load, named as on the command line.
enum class ERestartFault {
    never,   // the firmware never answers on the connection of the load (a later one finds it running)
    old,     // the firmware the device ran before the load starts again
    garbage, // on the connection of the load, "gsetM" and "gife\r" get bytes that read as no version
};

// The restart fault named by text ("never", "old" or "garbage"); nothing for any other text.
std::optional<ERestartFault> ParseRestartFault(std::string_view name);

// One record of an image as a load packet carries it: the low 16 bits of its address and its bytes.
struct SRecordContent {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;

    bool operator==(const SRecordContent&) const = default;
};

// Every fault the simulated device can be told to make. Packets are numbered from 1 in the order they
// arrive on one connection, repeats included, so "retry packet 3 twice" answers 'R' to packets 3 and 4.
struct SFaultSettings {
    std::optional<std::int64_t> retryPacket;
    std::int64_t retryTimes = 1;
    double retryProbability = 0.0;
    std::optional<ESimStep> silentStep;
    std::optional<std::int64_t> silentPacket;
    std::optional<ESimStep> wrongReplyStep;
    std::optional<std::int64_t> wrongReplyPacket;
    std::optional<std::int64_t> closeAfterPacket;
    // Drop the connection once the packet that ends this record (an image's last) is accepted.
    std::optional<SRecordContent> closeBeforeEnd;
    std::optional<std::int64_t> stopReadingAfterPacket;
    std::optional<ESimStep> shortReplyStep;
    std::int64_t lateReplyMs = 0;
    std::optional<ESimStep> lateStep;
    std::optional<std::int64_t> latePacket;
    std::optional<ERestartFault> restart;
    std::uint64_t seed = 0;
};

// What the device does wrong in one answer.
struct SReplyFault {
    bool silent = false;
    bool wrong = false;
    bool shortened = false;
    bool retry = false;
    bool closeAfter = false;
    bool stopReading = false;
    std::int64_t lateMs = 0;
};

// Decides, from the settings and a generator seeded with their seed, which answers go wrong. The same
// settings and the same conversation always give the same faults.
class CFaultPlan {
public:
    explicit CFaultPlan(const SFaultSettings& settings);

    // Starts over for a new connection: the generator is seeded again.
    void Restart();

    SReplyFault ForStep(ESimStep step) const;
    // Draws from the generator once for every packet, so later draws do not depend on other faults.
    SReplyFault ForPacket(std::int64_t packetNumber);

    const SFaultSettings& Settings() const { return settings_; }

private:
    SFaultSettings settings_;
    std::mt19937_64 generator_;
};
