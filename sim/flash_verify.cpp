/*
 * Reduces the image to one wanted byte per 16-bit address, then compares each with the flash.
 */
#include "sim/flash_verify.h"

#include <map>

SFlashVerification VerifyFlash(const CFlashMemory& flash, const std::vector<SImageByte>& image) {
    std::map<std::uint16_t, const SImageByte*> wanted;
    for (const auto& byte : image) {
        // Overwrites any earlier entry: 00100 and 10100 both map to 0100, and bytesChecked counts
        // them once.
        wanted[static_cast<std::uint16_t>(byte.address & 0xFFFFU)] = &byte;
    }
    SFlashVerification result;
    result.bytesChecked = wanted.size();
    for (const auto& [address, byte] : wanted) {
        if (flash.At(address) != byte->value) {
            result.mismatches.push_back({address, byte->value, flash.At(address), byte->line});
        }
    }
    return result;
}
