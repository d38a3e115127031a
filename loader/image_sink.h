#pragma once

#include <cstdint>
#include <optional>
#include <span>

// An S-record whose last byte is not the checksum of the bytes before it: the file was changed after it
// was made. The device's loader does not check records, so it would write such a record as it stands.
struct CChecksumFault {
    int line = 0;                   // from 1
    std::optional<unsigned> stored; // nothing: the record ends before its checksum
    unsigned computed = 0;          // what the record's bytes give
};

// Receives what an image holds, in the order the loader sends it.
class IImageSink {
public:
    virtual ~IImageSink() = default;
    // Called once per line read (empty and skipped lines too) with the share of the image read so far.
    virtual void OnLine(int percent) = 0;
    // One load packet's data (at most kMaxPacketData bytes) for the given image address, all its bits.
    virtual void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) = 0;
    // A record whose checksum is wrong; the scan goes on, and the whole-image check decides.
    virtual void OnChecksumFault(const CChecksumFault& /*fault*/) {}
};
