/*
 * Builds the message texts of image errors, all through ImageLineError, which adds the line
 * number, the full stop and the closing sentence; a problem text therefore comes without a full
 * stop.
 */
#include "loader/image_error.h"

#include <cstdio>
#include <string>

CImageError ImageLineError(int line, std::string_view problem) {
    std::string text = "Line " + std::to_string(line) + " of the firmware image: ";
    text += problem;
    text += '.';
    text += kNothingSentToDevice;
    return {text, line};
}

CImageError PastEndOfMemoryError(int line, std::string_view what, std::size_t count, std::uint32_t address) {
    char start[16];
    // Padded to four digits: address 0x1F reads 001F.
    std::snprintf(start, sizeof start, "%04X", static_cast<unsigned>(address));
    return ImageLineError(line, std::string(what) + " " + std::to_string(count) +
                                    (count == 1 ? " data byte" : " data bytes") + " at address " + start +
                                    " would run past FFFF, the end of the device's memory");
}
