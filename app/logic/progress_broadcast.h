#pragma once

#include <cstdint>

// Where the percentage of a load goes besides the window, for programs that follow the update: a D-Bus
// signal on Linux, a registered window message on Windows.
class IProgressBroadcast {
public:
    virtual ~IProgressBroadcast() = default;
    // Hands the percentage on and returns at once, whoever listens; without a way to send it, nothing.
    virtual void Send(std::int32_t percent) = 0;
};
