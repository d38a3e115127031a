#include "loader/image_error.h"

#include <cstdio>
#include <string>

namespace {

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string ChecksumMessage(const std::vector<CChecksumFault>& faults) {
    const CChecksumFault& first = faults.front();
    std::string problem = first.stored ? "the record's checksum is " + Hex(*first.stored, 2) +
                                             ", but its bytes give " + Hex(first.computed, 2)
                                       : "the record has no checksum after its data (its bytes give " +
                                             Hex(first.computed, 2) + ")";
    problem += ", so the file is damaged";
    if (faults.size() > 1) {
        problem += "; " + std::to_string(faults.size() - 1) +
                   (faults.size() == 2 ? " more line has" : " more lines have") + " a wrong checksum";
    }
    return ImageLineError(first.line, problem).Message();
}

} // namespace

CChecksumError::CChecksumError(std::vector<CChecksumFault> faults)
    : CImageError(ChecksumMessage(faults), faults.front().line), faults_(std::move(faults)) {}

CImageError ImageLineError(int line, std::string_view problem) {
    std::string text = "Line " + std::to_string(line) + " of the firmware image: ";
    text += problem;
    text += '.';
    text += kNothingSentToDevice;
    return {text, line};
}

void CheckDeviceRange(int line, std::string_view what, std::uint64_t address, std::size_t count,
                      bool truncated) {
    if (count == 0 || address + count <= kDeviceMemorySize) {
        return;
    }
    if (!truncated && address >= kDeviceMemorySize) {
        throw CAddressAboveMemoryError(
            ImageLineError(line, std::string(what) + " data at address " + Hex(address, 4) +
                                     " lie above FFFF, the end of the device's memory: a load packet carries "
                                     "only the low 16 bits of an address, so they would be written at " +
                                     Hex(address & 0xFFFF, 4) + " instead")
                .Message(),
            line);
    }
    throw ImageLineError(line, std::string(what) + " " + std::to_string(count) +
                                   (count == 1 ? " data byte" : " data bytes") + " at address " +
                                   Hex(address, 4) + " would run past FFFF, the end of the device's memory");
}
