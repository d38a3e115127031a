#pragma once

#include "sim/flash_memory.h"
#include "sim/reference_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A byte of the image that the flash does not hold.
struct SFlashMismatch {
    std::uint16_t address = 0; // where the device keeps it: the low 16 bits of the image's address
    std::uint8_t expected = 0;
    std::uint8_t found = 0;
    int line = 0;
};

struct SFlashVerification {
    std::size_t bytesChecked = 0;
    std::vector<SFlashMismatch> mismatches; // in address order
    bool Matches() const { return mismatches.empty(); }
};

// Compares every byte the image defines with the flash at its 16-bit address. Where the image defines one
// 16-bit address more than once, the later definition counts, as the device writes in file order.
SFlashVerification VerifyFlash(const CFlashMemory& flash, const std::vector<SImageByte>& image);
