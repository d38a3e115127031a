#include "app/address_texts.h"

namespace {

// A decimal number of ASCII digits, at most maxDigits of them, without leading zeros (some readers take
// 010 for octal, others refuse it); its value, or -1 when the text is no such number.
long DecimalValue(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text.front() == '0')) {
        return -1;
    }
    long value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return -1;
        }
        value = value * 10 + (character - '0');
    }
    return value;
}

} // namespace

bool IsPortText(std::string_view text) {
    const long value = DecimalValue(text, 5);
    return value >= 1 && value <= 65535;
}
