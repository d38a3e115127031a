#pragma once

#include "common/file_descriptor.h"

#include <chrono>
#include <optional>
#include <span>

// SIGINT and SIGTERM turned into something every wait of the simulator can see, so that it stops at once,
// even in the middle of a modelled delay. Create it before any thread starts: the signals are blocked in
// the calling thread and in every thread started after it.
class CStopSignal {
public:
    CStopSignal();

    bool Requested() const { return requested_; }

    // Waits until one of the descriptors can be read, the time-out passes (none: no limit) or a stop signal
    // comes. Returns the index of a readable descriptor, or nothing on time-out or stop (see Requested).
    std::optional<std::size_t> WaitReadable(std::span<const int> descriptors,
                                            std::optional<std::chrono::nanoseconds> timeout);

    // Sleeps until the time point unless a stop signal comes first. Returns false when stopped.
    bool SleepUntil(std::chrono::steady_clock::time_point until);

private:
    CFileDescriptor signals_;
    bool requested_ = false;
};
