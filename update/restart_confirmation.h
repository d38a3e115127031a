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
    // Before the first question: bytes that reach a device still starting are lost. Half a second is what
    // the device takes to start its firmware (the simulator models it so); the rest is room for the time
    // "CC" took to arrive. A device that takes longer answers a later round.
    std::chrono::milliseconds bootPause{600};
    // The whole confirmation, boot pause included, from the moment "CC" was delivered.
    std::chrono::milliseconds bound{30000};
    // The longest wait for one reply of the first rounds; a round that found nothing starts the next one.
    // After four of them each round waits twice as long as the one before, up to the version query's own
    // 10 s, so that a device that answers slowly is heard as well as one that answers at once.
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

using StopRequest = std::function<std::optional<std::string>()>;

// Sits right on the link and cuts its reads during the confirmation into short waits that end at the
// bound and when a stop is asked for; before Begin it passes every read on as it is. Whatever taps the
// link (a trace) goes above it, and sees each read as the protocol asked for it.
class CConfirmationReads {
public:
    explicit CConfirmationReads(const CLinkCallbacks& link) : link_(link) {}
    CConfirmationReads(const CConfirmationReads&) = delete;
    CConfirmationReads& operator=(const CConfirmationReads&) = delete;

    // The link's callbacks through this object.
    CLinkCallbacks Callbacks();

    // From now on reads end at deadline, or at once when stop gives a reason.
    void Begin(std::chrono::steady_clock::time_point deadline, const StopRequest& stop);

    // Waits until then; false as soon as a stop is asked for.
    bool Wait(std::chrono::steady_clock::time_point until);
    // True once a stop was asked for; the reason is kept.
    bool StopAsked();
    const std::optional<std::string>& Reason() const { return reason_; }

private:
    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);
    std::int32_t BoundedRead(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);

    CLinkCallbacks link_;
    bool begun_ = false;
    std::chrono::steady_clock::time_point deadline_{};
    const StopRequest* stop_ = nullptr;
    std::optional<std::string> reason_;
};

// Waits for the restarted device's version over link, the callbacks above reads; every wait ends within
// the bound, and a stop that the owner asks for (stop gives a reason) within a twentieth of a second.
// Input that waits before a round is discarded, so that a late reply to an earlier round is never taken
// for the answer to the next. Errors of the link end it (LinkFailed); errors of other kinds pass through.
CRestartAnswer AwaitRestartedVersion(const CLinkCallbacks& link, CConfirmationReads& reads,
                                     const CConfirmationTiming& timing, const StopRequest& stop);
