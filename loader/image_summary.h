#pragma once

#include "loader/image_format.h"

#include <cstdint>
#include <iosfwd>

// What an image holds, for a check without a device.
struct CImageSummary {
    const CImageFormat* format = nullptr;
    int lines = 0;
    std::uint64_t packets = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t packetBytes = 0; // every load packet byte that goes to the device
    std::uint32_t lowestAddress = 0;
    std::uint32_t highestAddress = 0; // of the last byte; meaningful when dataBytes > 0
};

// Checks the whole image without keeping it. Throws CImageError.
CImageSummary CheckImage(std::istream& image);
