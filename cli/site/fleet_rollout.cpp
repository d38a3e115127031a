/*
 * Decides whether the next device of a rollout may start, from how the earlier ones ended. Worker
 * threads call MayStart before a device and Ended after it, and Ended wakes those that wait in
 * MayStart for the canary group. Verdict turns the shared tallies into a refusal. One mutex guards
 * the tallies. An index below rules_.canary is a canary, and each canary must reach Ended once, or
 * the later devices wait until giveUp says stop.
 */
#include "cli/site/fleet_rollout.h"

#include <algorithm>
#include <charconv>
#include <chrono>

std::size_t CFailureThreshold::Devices(std::size_t targets) const {
    if (!percent) {
        return static_cast<std::size_t>(value);
    }
    // Integer division rounds down: 10 % of 25 targets is 250 / 100 = 2. For 5 targets it is 0,
    // which is raised to 1, because a limit of 0 would be reached before anything had failed.
    const std::size_t share = targets * static_cast<std::size_t>(value) / 100;
    return share > 0 ? share : 1;
}

std::string CFailureThreshold::Text() const {
    return std::to_string(value) + (percent ? "%" : "");
}

std::optional<CFailureThreshold> ParseFailureThreshold(std::string_view text) {
    CFailureThreshold threshold;
    if (text.ends_with('%')) {
        threshold.percent = true;
        text.remove_suffix(1);
    }
    // from_chars would read "05" as 5, so a leading zero is refused here. A lone "%" arrives here
    // empty.
    if (text.empty() || text.front() == '0' || text.front() == '+') {
        return std::nullopt;
    }
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), threshold.value);
    // Parsing must end at the end of the text, or "3x" would pass as 3. A number too large for int
    // sets ec, and "-1" parses but falls below 1.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || threshold.value < 1 ||
        (threshold.percent && threshold.value > 100)) {
        return std::nullopt;
    }
    return threshold;
}

CRolloutPolicy::CRolloutPolicy(CRolloutRules rules) : rules_(std::move(rules)) {}

std::optional<CNotStarted> CRolloutPolicy::MayStart(std::size_t device, const std::function<bool()>& giveUp) {
    std::unique_lock lock(mutex_);
    if (device >= rules_.canary) {
        const std::size_t canaries = std::min(rules_.canary, rules_.targets);
        // Signals are counted, not waited on: look again now and then.
        while (canariesEnded_ < canaries && !giveUp()) {
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }
    std::optional<CNotStarted> verdict = device >= rules_.canary ? Verdict() : std::nullopt;
    // Within the canary group, the threshold still holds.
    if (!verdict && rules_.maxFailures && failures_ >= rules_.maxFailures->Devices(rules_.targets)) {
        // Verdict looks at the canaries first, so the reason given here can be a failed canary
        // rather than the threshold.
        verdict = Verdict();
    }
    if (verdict && heldBack_.empty()) {
        heldBack_ = verdict->kind;
    }
    return verdict;
}

// Takes no lock itself: MayStart calls it with mutex_ held, and locking that mutex again would
// deadlock.
std::optional<CNotStarted> CRolloutPolicy::Verdict() const {
    if (!canaryFailures_.empty()) {
        const auto& [first, result] = canaryFailures_.front();
        return CNotStarted{"canary", "The canary " + rules_.name(first) +
                                         (result.empty() ? std::string() : " ended \"" + result + "\", it") +
                                         " was not loaded and confirmed (--canary " +
                                         std::to_string(rules_.canary) +
                                         "), so no further device was started."};
    }
    if (rules_.maxFailures) {
        const std::size_t limit = rules_.maxFailures->Devices(rules_.targets);
        if (failures_ >= limit) {
            return CNotStarted{"max_failures",
                               std::to_string(failures_) + (failures_ == 1 ? " device" : " devices") +
                                   " had failed (--max-failures " + rules_.maxFailures->Text() +
                                   (rules_.maxFailures->percent ? ", " + std::to_string(limit) + " of " +
                                                                      std::to_string(rules_.targets)
                                                                : std::string()) +
                                   "), so no further device was started."};
        }
    }
    return std::nullopt;
}

void CRolloutPolicy::Ended(std::size_t device, ERolloutEnd end, std::string_view result) {
    {
        const std::lock_guard lock(mutex_);
        if (device < rules_.canary) {
            ++canariesEnded_;
            // Neutral counts as not passed here, so a canary refused as a downgrade holds back the
            // others without adding to failures_.
            if (end != ERolloutEnd::Passed) {
                canaryFailures_.emplace_back(device, std::string(result));
            }
        }
        if (end == ERolloutEnd::Failed) {
            ++failures_;
        }
    }
    // Notified after the lock is released, so that a woken worker can take the mutex at once.
    changed_.notify_all();
}

std::string CRolloutPolicy::HeldBack() const {
    const std::lock_guard lock(mutex_);
    return heldBack_;
}

std::size_t CRolloutPolicy::Failures() const {
    const std::lock_guard lock(mutex_);
    return failures_;
}
