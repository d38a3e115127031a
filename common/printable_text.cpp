/*
 * Copies printable bytes through and expands the others to four characters.
 */
#include "common/printable_text.h"

std::string PrintableText(std::string_view bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would be negative and its shift would index outside the
        // digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(c);
            continue;
        }
        text += "\\x";
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}
