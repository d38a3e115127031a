#pragma once

#include "common/callbacks.h"
#include "common/exception.h"
#include "loader/load_packet.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An image is read and checked completely before any byte reaches the device: a line that would fail
// or be loaded wrongly half-way through would leave an erased device that can no longer start.

enum class EImageKind { SRecord, Text };

std::string_view ImageKindName(EImageKind kind);

// A malformed image. The text is what the user sees; Line() names the offending line (0: the whole file).
class CImageError : public CException {
public:
    CImageError(std::string_view message, int line) : CException(message), line_(line) {}
    int Line() const noexcept { return line_; }

private:
    int line_;
};

// The sentence that closes every message of the whole-image check: the device has not been touched.
inline constexpr std::string_view kNothingSentToDevice = " Nothing was sent to the device.";

// Builds the error for a problem of our own naming on one line of the image.
CImageError ImageLineError(int line, std::string_view problem);

// The device's memory ends at FFFF; data that would run past it would wrap round to address 0000.
inline constexpr std::uint32_t kDeviceMemorySize = 0x10000;

// Builds the error for data of one line whose count bytes from the 16-bit device address would run
// past the end of the device's memory. what names the data ("the record's", "the line's").
CImageError PastEndOfMemoryError(int line, std::string_view what, std::size_t count, std::uint32_t address);

// Receives what an image holds, in the order the loader sends it.
class IImageSink {
public:
    virtual ~IImageSink() = default;
    // Called once per line read (empty and skipped lines too) with the share of the image read so far.
    virtual void OnLine(int percent) = 0;
    // One load packet's data (at most kMaxPacketData bytes) for the given image address, all its bits.
    virtual void OnPacket(std::uint32_t address, std::span<const std::uint8_t> data) = 0;
};

// Decides the image's kind from its first line and puts the stream back where it was.
// Throws CImageError for an empty first line, an unknown kind, or a stream that cannot be put back (a
// pipe): the image is read more than once, checked whole before it is loaded.
EImageKind ReadImageKind(std::istream& image);

// Hands the whole image of the given kind to the sink; throws CImageError at the first bad line, and
// at the end when the image holds no data byte at all (loading it would erase the device and write
// nothing).
void ScanImage(std::istream& image, EImageKind kind, IImageSink& sink);

// Everything the loader will send for an image, checked.
struct CImagePlan {
    struct CPacket {
        std::uint16_t address = 0;
        std::uint8_t length = 0;
        std::uint8_t percent = 0; // progress to report before this packet is sent
        std::array<std::uint8_t, kMaxPacketData> data{};

        std::span<const std::uint8_t> Data() const { return {data.data(), length}; }
    };

    EImageKind kind = EImageKind::SRecord;
    std::vector<CPacket> packets;
    int finalPercent = 0; // progress after the last line read
};

// Reads and checks the whole image, of the kind its first line shows or of the kind given; the stream is
// left where it was. Throws CImageError.
CImagePlan ReadImagePlan(std::istream& image);
CImagePlan ReadImagePlan(std::istream& image, EImageKind kind);

// Sends the packets of a checked image with their progress, then the end-of-load command.
void SendImagePlan(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                   ProgressFunc progress, void* progressContext, const CImagePlan& plan);

// What an image holds, for a check without a device.
struct CImageSummary {
    EImageKind kind = EImageKind::SRecord;
    int lines = 0;
    std::uint64_t packets = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t packetBytes = 0; // every load packet byte that goes to the device
    std::uint32_t lowestAddress = 0;
    std::uint32_t highestAddress = 0; // of the last byte; meaningful when dataBytes > 0
};

// Checks the whole image without keeping it. Throws CImageError.
CImageSummary CheckImage(std::istream& image);
