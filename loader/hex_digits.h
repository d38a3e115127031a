#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The value of one hexadecimal digit of either case, or nothing for any other character.
constexpr std::optional<unsigned> HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return std::nullopt;
}

// The byte written as two hexadecimal digits at position at of text, or nothing (also past the end).
constexpr std::optional<unsigned> HexByteAt(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < 2) {
        return std::nullopt;
    }
    const auto high = HexDigitValue(text[at]);
    const auto low = HexDigitValue(text[at + 1]);
    if (!high || !low) {
        return std::nullopt;
    }
    return *high << 4 | *low;
}
