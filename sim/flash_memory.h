#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

// The device's memory as the loader sees it: 64 KiB, because only 16 address bits travel in a load packet.
// Erased memory reads 0xFF.
//
// Flash file format: exactly 65536 bytes, the byte at offset A being the memory's byte at address A.
class CFlashMemory {
public:
    static constexpr std::size_t kSize = 0x10000;
    static constexpr std::uint8_t kErased = 0xFF;

    CFlashMemory() { Erase(); }

    void Erase() { bytes_.fill(kErased); }

    // Stores the bytes from address on; an address past FFFF wraps to 0000 as on the device.
    void Write(std::uint16_t address, std::span<const std::uint8_t> data);

    std::uint8_t At(std::uint16_t address) const { return bytes_[address]; }
    std::span<const std::uint8_t, kSize> Bytes() const { return bytes_; }

    // Writes the flash file so that a reader sees either the old file or the whole new one, never a part.
    // Throws std::system_error or std::filesystem::filesystem_error.
    void SaveTo(const std::filesystem::path& file) const;

    // Reads a flash file. Throws CException when it is not exactly 65536 bytes long or cannot be read.
    static CFlashMemory LoadFrom(const std::filesystem::path& file);

private:
    std::array<std::uint8_t, kSize> bytes_{};
};
