/*
 * Builds the sentences about a device around its update from the target's description, its kind of
 * link and the time waited; it keeps no state.
 */
#include "update/device_state.h"

#include "link/link_kinds.h"

namespace {

// "10 s", or "2.5 s" for a wait of no whole seconds.
std::string WaitText(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    // Tenths are cut, not rounded: 2590 ms gives 2590 / 1000 = 2 and 590 / 100 = 5, so "2.5 s".
    return std::to_string(count / 1000) + "." + std::to_string(count % 1000 / 100) + " s";
}

} // namespace

std::string OpeningLinkText(const CDeviceTarget& target) {
    const SLinkKind* kind = target.LinkKind();
    return std::string(kind == nullptr ? std::string_view("Opening") : kind->openingVerb) + " " +
           target.Describe() + "\u2026";
}

std::string ErasedDeviceState(std::string_view recoveryCommand) {
    std::string state =
        "The device was erased, so it has no working firmware now. Run the same update again to "
        "recover it";
    if (recoveryCommand.empty()) {
        return state + ".";
    }
    return state + ":\n  " + std::string(recoveryCommand);
}

std::string SilenceText(const CDeviceTarget& target, std::chrono::milliseconds waited) {
    const std::string within = " " + target.Describe() + " within " + WaitText(waited);
    // The link kind supplies both the preposition and the closing question; a target without one
    // gets the plain sentence below, which asks nothing.
    if (const SLinkKind* kind = target.LinkKind()) {
        return "Nothing answered " + std::string(kind->silencePreposition) + within + ": " +
               std::string(kind->silenceQuestion);
    }
    return "Nothing answered at" + within + ".";
}
