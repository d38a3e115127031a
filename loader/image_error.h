#pragma once

#include "common/exception.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// An image is read and checked completely before any byte reaches the device: a line that would fail
// or be loaded wrongly half-way through would leave an erased device that can no longer start.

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
