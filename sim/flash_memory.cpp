/*
 * Keeps the 64 KiB memory image and moves it to and from a file of the same size. Saving goes
 * through a temporary file, and loading refuses a file of another length.
 */
#include "sim/flash_memory.h"

#include "common/exception.h"

#include <cerrno>
#include <fstream>
#include <system_error>

void CFlashMemory::Write(std::uint16_t address, std::span<const std::uint8_t> data) {
    std::uint16_t at = address;
    for (const std::uint8_t byte : data) {
        // Three bytes written at FFFE land at FFFE, FFFF and 0000.
        bytes_[at] = byte;
        ++at; // wraps at 64 KiB like the device's 16-bit address counter
    }
}

void CFlashMemory::SaveTo(const std::filesystem::path& file) const {
    // A test may read the file while the simulator is still running: write beside it and rename.
    std::filesystem::path temporary = file;
    // Added to the full name, so the temporary lies in the same directory and the rename need not
    // cross file systems.
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
        }
        out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        // Pushes out buffered bytes so that a late write error shows in the check below, before
        // the old file is replaced.
        out.flush();
        if (!out) {
            throw std::system_error(errno, std::generic_category(), "cannot write " + temporary.string());
        }
    }
    std::filesystem::rename(temporary, file);
}

CFlashMemory CFlashMemory::LoadFrom(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CException("cannot open the flash file " + file.string());
    }
    CFlashMemory memory;
    in.read(reinterpret_cast<char*>(memory.bytes_.data()), static_cast<std::streamsize>(kSize));
    const auto got = in.gcount();
    // A short file fails the count; a longer one fills the buffer and is caught only by peeking
    // for another byte.
    if (got != static_cast<std::streamsize>(kSize) || in.peek() != std::ifstream::traits_type::eof()) {
        throw CException("the flash file " + file.string() + " is not exactly 65536 bytes long");
    }
    return memory;
}
