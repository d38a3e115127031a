#pragma once

#include "common/exception.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>

// The most of an image that is held in memory: a thousand times an image for a device with 64 KiB of
// memory (about 200 KB as S-records or legacy text).
inline constexpr std::uintmax_t kMaxImageInMemory = std::uintmax_t{64} * 1024 * 1024;

// An image file that cannot be opened or read. The text names the file: "Unable to open file.
// "/fw/did.s37" does not exist."
class CImageFileError : public CException {
public:
    CImageFileError(std::string_view lead, const std::string& detail)
        : CException(lead.empty() ? detail : std::string(lead) + " " + detail), detail_(detail) {}

    // The text without its leading "Unable to open file.", for a caller that says that in its own words.
    const std::string& Detail() const noexcept { return detail_; }

private:
    std::string detail_;
};

// Opens an image file for the whole-image check and the load, which read it more than once. A regular
// file is read where it lies, whatever its size. Anything else that reads as bytes (a pipe, a FIFO,
// standard input) could be read only once, so it is read whole into memory here and the stream returned is
// over that copy. Throws CImageFileError when the file cannot be opened or is a folder, when such a
// source holds more than kMaxImageInMemory bytes, or when it cannot be read.
std::unique_ptr<std::istream> OpenImageFile(const std::filesystem::path& path);
