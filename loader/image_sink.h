#pragma once

#include <cstdint>
#include <span>

// Receives what an image holds, in the order the loader sends it.
class IImageSink {
public:
    virtual ~IImageSink() = default;
    // Called once per line read (empty and skipped lines too) with the share of the image read so far.
    virtual void OnLine(int percent) = 0;
    // One load packet's data (at most kMaxPacketData bytes) for the given image address, all its bits.
    virtual void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) = 0;
};
