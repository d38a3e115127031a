#pragma once

// What the link tests share besides the helpers of tests/support.

#include "common/exception.h"
// The device's side of a serial line and of a TCP connection, on the systems that have pseudo-terminals.
#ifndef _WIN32
#include "support/loopback_listener.h"
#include "support/pseudo_terminal.h"
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

// The text of the CException that the action throws, or "(nothing thrown)".
inline std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CException& failure) {
        return failure.what();
    }
    return "(nothing thrown)";
}

// Received bytes as text, for comparisons that print readably.
inline std::string Text(const std::uint8_t* bytes, std::int32_t count) {
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

using SteadyClock = std::chrono::steady_clock;

inline std::chrono::milliseconds ElapsedSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}
