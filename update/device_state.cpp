#include "update/device_state.h"

namespace {

// What silence may mean on each kind of link.
struct SSilenceMeaning {
    std::string_view kind;
    std::string_view preposition;
    std::string_view question;
};
constexpr SSilenceMeaning kSilenceMeanings[] = {
    {"serial", "on", "is this the interface's port?"},
    {"tcp", "at", "is this the interface's address and port?"},
};

// "10 s", or "2.5 s" for a wait of no whole seconds.
std::string SecondsText(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 1000 == 0) {
        return std::to_string(count / 1000) + " s";
    }
    return std::to_string(count / 1000) + "." + std::to_string(count % 1000 / 100) + " s";
}

} // namespace

std::string OpeningLinkText(const CDeviceTarget& target) {
    return (target.kind == "tcp" ? "Connecting to " : "Opening ") + target.Describe() + "\u2026";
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
    const std::string within = " " + target.Describe() + " within " + SecondsText(waited);
    for (const SSilenceMeaning& meaning : kSilenceMeanings) {
        if (meaning.kind == target.kind) {
            return "Nothing answered " + std::string(meaning.preposition) + within + ": " +
                   std::string(meaning.question);
        }
    }
    return "Nothing answered at" + within + ".";
}
