#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

// One byte that an image file defines.
struct SImageByte {
    std::uint32_t address = 0; // the full address the file gives
    std::uint8_t value = 0;
    int line = 0; // 1-based line of the file that defines it
};

// The bytes of an S-record or TI-TXT image, in file order. This reader is the device side's own and knows
// nothing of the updater's loader, so that it can tell when the loader got an image wrong. It is strict:
// S-records must have their exact length, hexadecimal digits and a correct checksum; TI-TXT data lines hold
// two-digit hexadecimal bytes after an '@' address line. The kind is told by the first non-empty line ('S' or
// '@'). Throws CException naming the line and what is wrong.
std::vector<SImageByte> ReadReferenceImage(std::istream& image);
