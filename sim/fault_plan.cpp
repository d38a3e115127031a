#include "sim/fault_plan.h"

#include <array>
#include <utility>

namespace {

// Serves both directions of the name lookup; a step without an entry here would not parse and
// would print as "?".
constexpr std::array<std::pair<std::string_view, ESimStep>, 5> kStepNames{{
    {"gsetM", ESimStep::gsetM},
    {"gife", ESimStep::gife},
    {"gufe", ESimStep::gufe},
    {"GLDN", ESimStep::GLDN},
    {"EM", ESimStep::EM},
}};

constexpr std::array<std::pair<std::string_view, ERestartFault>, 3> kRestartFaultNames{{
    {"never", ERestartFault::never},
    {"old", ERestartFault::old},
    {"garbage", ERestartFault::garbage},
}};

// A uniform draw in [0, 1) from the top 53 bits, so the sequence is the same with every standard library.
double UniformDraw(std::mt19937_64& generator) {
    constexpr double kScale = 1.0 / 9007199254740992.0; // 2^-53
    // The largest draw is 1 - 2^-53, so a probability of 1 always retries and 0 never does.
    return static_cast<double>(generator() >> 11) * kScale;
}

} // namespace

std::optional<ESimStep> ParseSimStep(std::string_view name) {
    for (const auto& [text, step] : kStepNames) {
        if (text == name) {
            return step;
        }
    }
    return std::nullopt;
}

std::optional<ERestartFault> ParseRestartFault(std::string_view name) {
    for (const auto& [text, fault] : kRestartFaultNames) {
        if (text == name) {
            return fault;
        }
    }
    return std::nullopt;
}

CFaultPlan::CFaultPlan(const SFaultSettings& settings) : settings_(settings), generator_(settings.seed) {}

void CFaultPlan::Restart() {
    generator_.seed(settings_.seed);
}

SReplyFault CFaultPlan::ForStep(ESimStep step) const {
    SReplyFault fault;
    // An unset optional equals no step, so a fault that was not configured stays off.
    fault.silent = settings_.silentStep == step;
    fault.wrong = settings_.wrongReplyStep == step;
    fault.shortened = settings_.shortReplyStep == step;
    if (settings_.lateStep == step) {
        fault.lateMs = settings_.lateReplyMs;
    }
    return fault;
}

SReplyFault CFaultPlan::ForPacket(std::int64_t packetNumber) {
    const bool drawnRetry = UniformDraw(generator_) < settings_.retryProbability;
    SReplyFault fault;
    fault.silent = settings_.silentPacket == packetNumber;
    fault.wrong = settings_.wrongReplyPacket == packetNumber;
    // The range is half open: retryPacket 3 with retryTimes 2 covers packets 3 and 4, not 5.
    fault.retry = drawnRetry || (settings_.retryPacket && packetNumber >= *settings_.retryPacket &&
                                 packetNumber < *settings_.retryPacket + settings_.retryTimes);
    fault.closeAfter = settings_.closeAfterPacket == packetNumber;
    fault.stopReading = settings_.stopReadingAfterPacket == packetNumber;
    if (settings_.latePacket == packetNumber) {
        fault.lateMs = settings_.lateReplyMs;
    }
    return fault;
}
