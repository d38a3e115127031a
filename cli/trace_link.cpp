/*
 * Passes reads and writes on to the wrapped callbacks and hands a text line about each to a sink.
 * The static Read and Write fit the callback types and find their object through the context
 * pointer, so the object must stay at its address while a loader uses it.
 */
#include "cli/trace_link.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>

// The stream is held by reference and must outlive this object.
CTraceLink::CTraceLink(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                       std::ostream& trace)
    : CTraceLink(read, readContext, write, writeContext,
                 [&trace](std::string_view line) { trace << line << '\n'; }) {}

// The time stamps count from this construction, on a clock that changes of the system time do not
// move.
CTraceLink::CTraceLink(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                       std::function<void(std::string_view line)> sink)
    : read_(read), readContext_(readContext), write_(write), writeContext_(writeContext),
      sink_(std::move(sink)), start_(std::chrono::steady_clock::now()) {}

std::int32_t CTraceLink::Read(void* context, std::uint8_t* buffer, std::int32_t count,
                              std::int32_t timeoutMs) {
    auto& self = *static_cast<CTraceLink*>(context);
    // Logged after the call, since the bytes and their count are known only then; a read that
    // throws leaves no line.
    const std::int32_t received = self.read_(self.readContext_, buffer, count, timeoutMs);
    self.Line('<', buffer, received, timeoutMs);
    return received;
}

void CTraceLink::Write(void* context, const std::uint8_t* bytes, std::int32_t count) {
    auto& self = *static_cast<CTraceLink*>(context);
    // Logged before sending, so the trace shows the bytes even when the write throws.
    self.Line('>', bytes, count, 0);
    self.write_(self.writeContext_, bytes, count);
}

void CTraceLink::Line(char direction, const std::uint8_t* bytes, std::int32_t count, std::int32_t timeoutMs) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    char stamp[32];
    // Seconds with six decimals, padded to ten characters so that the columns line up: 1500000
    // microseconds give "1.500000" after two spaces.
    std::snprintf(stamp, sizeof stamp, "%10.6f ", static_cast<double>(elapsed.count()) / 1e6);
    std::string line = stamp;
    line += direction;
    // Only a read can time out; a write of no bytes gets a line with its direction alone.
    if (direction == '<' && count == 0) {
        sink_(line + " nothing within " + std::to_string(timeoutMs) + " ms");
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, " %02X", bytes[i]);
        line += pair;
    }
    sink_(line);
}
