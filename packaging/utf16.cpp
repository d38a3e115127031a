#include "packaging/utf16.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of UTF-8 text; a malformed sequence yields U+FFFD and consumes one byte, so a
// version text in any encoding is stored without losing the characters around the bad byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    // Stepping past the lead byte first makes each failure return below consume just that byte;
    // the continuation bytes are skipped only on success.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    // Lead byte pattern, payload bits of the lead byte, continuation bytes, smallest value not overlong.
    struct CForm {
        unsigned char mask, pattern, payload;
        std::size_t more;
        char32_t smallest;
    };
    static constexpr CForm kForms[] = {
        {0xE0, 0xC0, 0x1F, 1, 0x80}, {0xF0, 0xE0, 0x0F, 2, 0x800}, {0xF8, 0xF0, 0x07, 3, 0x10000}};
    const CForm* form = nullptr;
    for (const CForm& candidate : kForms) {
        if ((lead & candidate.mask) == candidate.pattern) {
            form = &candidate;
        }
    }
    // A stray continuation byte (0x80 to 0xBF) or a lead from 0xF8 up matches no form.
    if (form == nullptr) {
        return kReplacement;
    }
    const std::size_t more = form->more;
    const char32_t smallest = form->smallest;
    char32_t value = lead & form->payload;
    // The position is at most text.size() here, so the subtraction cannot wrap.
    if (text.size() - at < more) {
        return kReplacement;
    }
    for (std::size_t i = 0; i < more; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return kReplacement;
        }
        // E2 82 AC: 0x2 becomes 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3Fu);
    }
    // Rejects overlong forms (C0 80 would give 0), values beyond Unicode and encoded surrogates.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    at += more;
    return value;
}

// Low byte first; the unit must be below 0x10000, since higher bits would be lost.
void AppendUnit(std::vector<std::uint8_t>& out, char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

std::vector<std::uint8_t> EncodeUtf16Le(std::string_view text) {
    std::vector<std::uint8_t> out;
    // Enough for any input: a byte yields at most one two-byte unit, and four bytes at most two.
    out.reserve(text.size() * 2);
    for (std::size_t at = 0; at < text.size();) {
        const char32_t value = NextCodePoint(text, at);
        if (value >= 0x10000) {
            // U+1F600 leaves 0xF600, which gives D83D and DE00.
            AppendUnit(out, 0xD800 + ((value - 0x10000) >> 10));
            AppendUnit(out, 0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            AppendUnit(out, value);
        }
    }
    return out;
}

std::string DecodeUtf16Le(const std::vector<std::uint8_t>& bytes) {
    // An odd last byte is no character: the text is size / 2 characters long.
    std::string out;
    const std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t first = unit(i);
        // The bound is tested before the next unit is read, so a high surrogate at the end stays
        // unpaired.
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (first >= 0xD800 && first <= 0xDFFF) {
            // Only the lone surrogate is replaced; the unit after it is decoded on its own.
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, first);
        }
    }
    return out;
}
