#pragma once

#include "common/exception.h"
#include "loader/image_sink.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

// Data that the image puts above FFFF. A load packet carries only the low 16 bits of an address, so they
// would be written over whatever lies there (CImageCheckOptions::truncateAddresses loads them so).
class CAddressAboveMemoryError : public CImageError {
public:
    using CImageError::CImageError;
};

// S-records whose checksums are wrong: a damaged file (CImageCheckOptions::ignoreChecksums loads it as it
// stands). The text names the first of them; Faults() holds them all, in the order of the lines.
class CChecksumError : public CImageError {
public:
    explicit CChecksumError(std::vector<CChecksumFault> faults);
    const std::vector<CChecksumFault>& Faults() const noexcept { return faults_; }

private:
    std::vector<CChecksumFault> faults_;
};

// The sentence that closes every message of the whole-image check: the device has not been touched.
inline constexpr std::string_view kNothingSentToDevice = " Nothing was sent to the device.";

// Builds the error for a problem of our own naming on one line of the image.
CImageError ImageLineError(int line, std::string_view problem);

// The device's memory ends at FFFF; data that would run past it would wrap round to address 0000.
inline constexpr std::uint32_t kDeviceMemorySize = 0x10000;

// Checks that count data bytes of one line land in the device's memory. address is where they go: the
// image's address with all its bits, or (truncated) its low 16 bits, which a load packet carries, counted
// on from there without wrapping. what names the data ("the record's", "the line's"). Throws
// CAddressAboveMemoryError for data above FFFF when not truncated, CImageError for data that would run
// past FFFF into 0000.
void CheckDeviceRange(int line, std::string_view what, std::uint64_t address, std::size_t count,
                      bool truncated);
