#pragma once

#include "common/callbacks.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string_view>

// Sits between the loader and a link and writes every byte sent and received, in hex with the time since
// the first exchange, to a stream: what support needs to see of a failing device.
class CTraceLink {
public:
    CTraceLink(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
               std::ostream& trace);
    // The same lines, each handed to sink without its line feed (a device's log).
    CTraceLink(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
               std::function<void(std::string_view line)> sink);

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs);
    static void Write(void* context, const std::uint8_t* bytes, std::int32_t count);

private:
    void Line(char direction, const std::uint8_t* bytes, std::int32_t count, std::int32_t timeoutMs);

    CommsReadFunc read_;
    void* readContext_;
    CommsWriteFunc write_;
    void* writeContext_;
    std::function<void(std::string_view line)> sink_;
    std::chrono::steady_clock::time_point start_;
};
