#pragma once

#include "loader/image_check_options.h"
#include "loader/image_format.h"
#include "loader/image_sink.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

// What an image holds, for a check without a device.
struct CImageSummary {
    const CImageFormat* format = nullptr;
    int lines = 0;
    std::uint64_t packets = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t packetBytes = 0; // every load packet byte that goes to the device
    // Where the data land in the device's memory: their addresses' low 16 bits, which are all of them
    // unless the options truncate addresses.
    std::uint32_t lowestAddress = 0;
    std::uint32_t highestAddress = 0; // of the last byte; meaningful when dataBytes > 0
    // The records whose checksums are wrong, when the options let them through.
    std::vector<CChecksumFault> checksumFaults;
};

// Checks the whole image without keeping it, as the options say. Throws CImageError.
CImageSummary CheckImage(std::istream& image, const CImageCheckOptions& options = {});
