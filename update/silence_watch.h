#pragma once

#include "update/erase_guard.h"

#include <chrono>
#include <cstdint>
#include <optional>

// Watches the reads of a link for the one fault that a message alone cannot explain: a device that has not
// said a single byte since the link opened. On a serial port that is most often another port than the
// interface's, at a TCP address something that is no interface; the front ends say so.
class CSilenceWatch {
public:
    explicit CSilenceWatch(const CLinkCallbacks& link) : link_(link) {}
    CSilenceWatch(const CSilenceWatch&) = delete;
    CSilenceWatch& operator=(const CSilenceWatch&) = delete;

    // The link's callbacks through this object; they live as long as it does.
    CLinkCallbacks Callbacks();

    // While nothing at all has come from the device: the time-out of the last read, when it came back empty
    // after waiting that long. Nothing once a byte came, while no read came back empty, or when the last
    // one ended early (a connection closed by the other side reads nothing at once).
    std::optional<std::chrono::milliseconds> Silence() const;

private:
    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);

    CLinkCallbacks link_;
    bool heard_ = false;
    std::optional<std::chrono::milliseconds> lastEmptyWait_;
};
