#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a site rollout is paced, above the update of each device: a canary group first, and a failure
// threshold after which no further device starts. The devices themselves are updated as always; this only
// decides whether and when each one starts.

// --max-failures: a number of devices, or a percentage of the targets.
struct CFailureThreshold {
    int value = 0;
    bool percent = false;

    // The number of failed devices at which no further device starts, for a site of targets devices. A
    // percentage is rounded down, as a threshold errs on the side of stopping, but is at least 1.
    std::size_t Devices(std::size_t targets) const;
    // "3" or "10%", as given.
    std::string Text() const;
};

// Reads "N" (1 or more) or "N%" (1 to 100). Nothing for anything else.
std::optional<CFailureThreshold> ParseFailureThreshold(std::string_view text);

// How a device's update counted for the rollout.
enum class ERolloutEnd {
    Passed,  // loaded and confirmed, or left alone as already current
    Failed,  // failed, or loaded without its new firmware confirmed: what the threshold counts
    Neutral, // neither: a refused downgrade, a stop, a device not started, a dry run's verdict
};

// Why a device was not started.
struct CNotStarted {
    std::string kind;    // "canary" or "max_failures", as the JSON events name it
    std::string message; // the reason, in words
};

struct CRolloutRules {
    std::size_t targets = 0;
    std::size_t canary = 0; // the first this many targets are updated alone first; 0: no canary group
    std::optional<CFailureThreshold> maxFailures;
    // The names of the targets, for the messages.
    std::function<std::string(std::size_t device)> name;
};

// Shared by the workers of a rollout: each asks before it starts a device and tells how it ended. Devices
// are taken in order, so the canary group's are taken first; a device after them waits until every
// canary has ended.
class CRolloutPolicy {
public:
    explicit CRolloutPolicy(CRolloutRules rules);

    // Whether device may start now: nothing when it may, the reason when it may not. A device after the
    // canary group waits here until the group has ended, or until giveUp says to stop waiting (then it may
    // start, and the caller's own check decides).
    std::optional<CNotStarted> MayStart(std::size_t device, const std::function<bool()>& giveUp);
    // How device ended; result names it for the messages ("failed").
    void Ended(std::size_t device, ERolloutEnd end, std::string_view result = {});

    // Why devices were held back: "canary", "max_failures", or empty while none was.
    std::string HeldBack() const;
    std::size_t Failures() const;

private:
    std::optional<CNotStarted> Verdict() const;

    CRolloutRules rules_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t canariesEnded_ = 0;
    // The canaries that did not pass, in the order they ended, with their results' names.
    std::vector<std::pair<std::size_t, std::string>> canaryFailures_;
    std::size_t failures_ = 0;
    std::string heldBack_;
};
