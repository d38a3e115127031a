#pragma once

#include "common/firmware_version.h"
#include "update/erase_guard.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// After "CC" the device leaves its loader and starts the firmware it was given. What runs then is only
// known from the device itself: after a boot pause it is asked its version as the version query asks
// it, again and again with short waits until it answers whole or the bound has passed.

// How long the confirmation waits.
struct CConfirmationTiming {
    // Before the first question: bytes that reach a device still starting are lost.
    std::chrono::milliseconds bootPause{750};
    // The whole confirmation, boot pause included, from the moment "CC" was delivered.
    std::chrono::milliseconds bound{30000};
    // The longest wait for one reply of a round; a round that found nothing starts the next one.
    std::chrono::milliseconds round{1000};
};

inline constexpr std::chrono::seconds kDefaultConfirmationBound{30};

// What came back from the restarted device.
struct CRestartAnswer {
    enum EKind {
        Version,    // version holds the whole version it answered
        Silent,     // nothing came within the bound
        Unreadable, // bytes came, but none gave a whole version within the bound
        LinkFailed, // the link failed (detail says how)
        Stopped,    // the owner asked to stop (detail says why)
    };
    EKind kind = Silent;
    FirmwareVersion version{};
    std::string detail;
};

// Waits for the restarted device's version over the link; every wait ends within the bound, and a stop
// that the owner asks for (stop gives a reason) within a twentieth of a second. Input that waits before a
// round is discarded, so that a late reply to an earlier round is never taken for the answer to the next.
// Errors of the link end it (LinkFailed); errors of other kinds pass through.
CRestartAnswer AwaitRestartedVersion(const CLinkCallbacks& link, const CConfirmationTiming& timing,
                                     const std::function<std::optional<std::string>()>& stop);
