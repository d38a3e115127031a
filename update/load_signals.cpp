/*
 * Words the held-signal notice and turns counted signals into a stop reason.
 */
#include "update/load_signals.h"

namespace LoadSignals {

std::string HeldSignalNotice(std::string_view signalName) {
    return std::string(signalName) +
           " received, but the device is erased: stopping now would leave it without firmware, so the load "
           "will finish first. Further signals will not stop it.";
}

std::optional<std::string> StopReason() {
    // The POSIX handler sets First before it raises Count, so a nonzero count has its signal.
    if (Count() == 0) {
        return std::nullopt;
    }
    return std::string(SignalName(First()));
}

} // namespace LoadSignals
