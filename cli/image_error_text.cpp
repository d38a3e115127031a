#include "cli/image_error_text.h"

std::string ImageErrorText(std::string_view imageName, const CImageError& error) {
    std::string text(imageName);
    text += ": ";
    // The loader's own messages of a whole line ("Badly formed ...") do not say which line it is.
    if (error.Line() > 0 && !error.Message().starts_with("Line ")) {
        text += "Line " + std::to_string(error.Line()) + ": ";
    }
    text += error.Message();
    if (dynamic_cast<const CAddressAboveMemoryError*>(&error) != nullptr) {
        text += "\nIf the image is meant for the low 16 bits of its addresses (older updaters loaded it so), "
                "give --truncate-addresses.";
    } else if (dynamic_cast<const CChecksumError*>(&error) != nullptr) {
        text += "\nTo load the damaged records as they stand all the same, give --ignore-checksums.";
    }
    return text;
}
