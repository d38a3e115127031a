/*
 * Builds, as an owned string, the message explaining why a load goes on after the named signal.
 */
#include "update/load_signals.h"

namespace LoadSignals {

std::string HeldSignalNotice(std::string_view signalName) {
    return std::string(signalName) +
           " received, but the device is erased: stopping now would leave it without firmware, so the load "
           "will finish first. Further signals will not stop it.";
}

} // namespace LoadSignals
