#pragma once

#include <cstdint>

// The loader talks to a device only through these callbacks. Each travels with an untyped context
// pointer that the loader hands back unchanged as the first argument and never looks into.

// Stores up to count bytes at the start of buffer and returns how many it stored (0 to count).
// 0 means that no byte arrived within timeoutMs; any other result counts as a reply, even a short one.
// Bytes of the buffer beyond the result keep their earlier contents.
using CommsReadFunc = std::int32_t (*)(void* context, std::uint8_t* buffer, std::int32_t count,
                                       std::int32_t timeoutMs);

// Sends count bytes in order. Errors are thrown, never returned.
using CommsWriteFunc = void (*)(void* context, const std::uint8_t* bytes, std::int32_t count);

// Reports the load's progress, 0 to 100. May be null; may process window messages before returning.
using ProgressFunc = void (*)(void* context, std::int32_t percent);
