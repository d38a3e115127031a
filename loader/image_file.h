#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>

// The most of an image that is held in memory: a thousand times an image for a device with 64 KiB of
// memory (about 200 KB as S-records or legacy text).
inline constexpr std::uintmax_t kMaxImageInMemory = std::uintmax_t{64} * 1024 * 1024;

// Opens an image file for the whole-image check and the load, which read it more than once. A regular
// file is read where it lies, whatever its size. Anything else that reads as bytes (a pipe, a FIFO,
// /dev/stdin) could be read only once, so it is read whole into memory here and the stream returned is
// over that copy. Returns nothing when the file cannot be opened or is a folder. Throws CImageError when
// such a source holds more than kMaxImageInMemory bytes, CException when it cannot be read.
std::unique_ptr<std::istream> OpenImageFile(const std::filesystem::path& path);
