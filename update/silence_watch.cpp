#include "update/silence_watch.h"

CLinkCallbacks CSilenceWatch::Callbacks() {
    return {Read, this, link_.write, link_.writeContext};
}

std::optional<std::chrono::milliseconds> CSilenceWatch::Silence() const {
    return heard_ ? std::nullopt : lastEmptyWait_;
}

std::int32_t CSilenceWatch::Read(void* context, std::uint8_t* buffer, std::int32_t count,
                                 std::int32_t timeoutMs) {
    auto& watch = *static_cast<CSilenceWatch*>(context);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t received = watch.link_.read(watch.link_.readContext, buffer, count, timeoutMs);
    if (received > 0) {
        watch.heard_ = true;
        return received;
    }
    // A connection the other side closed also reads nothing, but at once: that is no silence of a device,
    // and the wait it did not make must not be reported as one.
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::chrono::milliseconds timeout(timeoutMs);
    if (waited >= timeout - timeout / 10) {
        watch.lastEmptyWait_ = timeout;
    } else {
        watch.lastEmptyWait_.reset();
    }
    return received;
}
