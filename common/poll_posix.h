#pragma once

#include <chrono>
#include <optional>

// Waits for events on a descriptor until the deadline, across signals. Returns the events seen, 0 when
// the deadline passed, or nothing when poll itself failed (errno says why).
std::optional<short> PollUntil(int descriptor, short events, std::chrono::steady_clock::time_point deadline);
