#include "update/device_state.h"

#include "link/link_kinds.h"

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
