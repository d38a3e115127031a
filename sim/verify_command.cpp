/*
 * Compares a flash file with a reference image and turns the outcome into text and an exit status.
 * Loading and comparing share one try block, so a CException from either becomes a single line on
 * errors and status 2. The result is declared outside that block because the report after it
 * chooses between 0 and 1.
 */
#include "sim/verify_command.h"

#include "common/exception.h"
#include "sim/flash_verify.h"

#include <cstdio>
#include <fstream>
#include <ostream>

namespace {

// Limits the listing only; the headline still gives the full number of mismatches.
constexpr std::size_t kDifferencesShown = 10;

std::string Hex(unsigned value, int digits) {
    // The width comes from digits and is a minimum: Hex(10, 4) gives "000A", while a longer value
    // is not cut.
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

} // namespace

int RunVerify(const std::string& flashFile, const std::string& imageFile, std::ostream& out,
              std::ostream& errors) {
    SFlashVerification result;
    try {
        const CFlashMemory flash = CFlashMemory::LoadFrom(flashFile);
        std::ifstream image(imageFile, std::ios::binary);
        if (!image) {
            throw CException("cannot open the image " + imageFile);
        }
        result = VerifyFlash(flash, ReadReferenceImage(image));
    } catch (const CException& error) {
        errors << "didfw-sim verify: " << error.what() << "\n";
        return 2;
    }
    if (result.Matches()) {
        out << "flash matches the image: " << result.bytesChecked << " bytes checked\n";
        return 0;
    }
    out << "flash differs from the image at " << result.mismatches.size() << " of " << result.bytesChecked
        << " bytes; first differences:\n";
    for (std::size_t i = 0; i < result.mismatches.size() && i < kDifferencesShown; ++i) {
        const auto& mismatch = result.mismatches[i];
        out << "  address " << Hex(mismatch.address, 4) << " (image line " << mismatch.line << "): image "
            << Hex(mismatch.expected, 2) << ", flash " << Hex(mismatch.found, 2) << "\n";
    }
    return 1;
}
