/*
 * Turns the text of an S-record or TI-TXT image into a flat list of bytes, each with its address
 * and source line. The stream is read whole and cut into lines; the first line that is not blank
 * fixes the kind for the rest. An S-record carries its own address and is parsed alone, whereas
 * TI-TXT data lines share a running address that '@' lines set. Malformed input throws, so a
 * caller never gets a partial list. Overlapping addresses are not looked for: duplicates stay in
 * the list in file order.
 */
#include "sim/reference_image.h"

#include "common/exception.h"

#include <array>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<std::uint8_t> HexDigit(char character) {
    if (character >= '0' && character <= '9') {
        return static_cast<std::uint8_t>(character - '0');
    }
    if (character >= 'A' && character <= 'F') {
        return static_cast<std::uint8_t>(character - 'A' + 10);
    }
    if (character >= 'a' && character <= 'f') {
        return static_cast<std::uint8_t>(character - 'a' + 10);
    }
    return std::nullopt;
}

[[noreturn]] void Fail(int line, std::string_view what) {
    throw CException("image line " + std::to_string(line) + ": " + std::string(what));
}

// Tests that both positions exist before reading them, so a text that ends early gives an error,
// not a read past its end. "7F" gives 7 << 4 | 15 = 127. The position is 0-based here and 1-based
// in the message.
std::uint8_t HexByte(std::string_view text, std::size_t at, int line) {
    const auto high = at < text.size() ? HexDigit(text[at]) : std::nullopt;
    const auto low = at + 1 < text.size() ? HexDigit(text[at + 1]) : std::nullopt;
    if (!high || !low) {
        Fail(line, "expected two hexadecimal digits at character " + std::to_string(at + 1));
    }
    return static_cast<std::uint8_t>(*high << 4 | *low);
}

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits the file at CR, LF or CR LF; a UTF-8 byte-order mark at the start is dropped.
std::vector<std::string> Lines(std::istream& image) {
    std::string text;
    std::array<char, 4096> block{};
    // The last, partly filled block makes read() fail, so gcount() decides whether there is still
    // something to append: 5000 bytes come as 4096, then 904, then none.
    while (image.read(block.data(), block.size()) || image.gcount() > 0) {
        text.append(block.data(), static_cast<std::size_t>(image.gcount()));
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.erase(0, 3);
    }
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            // CR LF must count as one line end, or every line number in later messages would be
            // too high.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            current += text[i];
        }
    }
    // A last line without a line end still counts; a line end at the very end of the file adds no
    // empty line.
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

void ReadSRecord(std::string_view text, int line, std::vector<SImageByte>& bytes) {
    if (text.size() < 4 || text[0] != 'S') {
        Fail(line, "an S-record starts with 'S', its type and a two-digit count");
    }
    const char type = text[1];
    const std::uint8_t count = HexByte(text, 2, line);
    // The count covers address, data and checksum at two characters each; the type and the count
    // itself add four. Count 05 therefore needs 14 characters, as in S10500001234B4.
    if (text.size() != 4 + 2 * static_cast<std::size_t>(count)) {
        Fail(line, "the count " + std::to_string(count) + " asks for " + std::to_string(4 + 2 * count) +
                       " characters, the line has " + std::to_string(text.size()));
    }
    unsigned sum = count;
    std::vector<std::uint8_t> fields;
    for (std::size_t at = 4; at < text.size(); at += 2) {
        fields.push_back(HexByte(text, at, line));
        sum += fields.back();
    }
    // The checksum is the complement of the low byte of the sum before it, so adding it too must
    // give FF: 05+00+00+12+34 = 4B, and 4B+B4 = FF.
    if ((sum & 0xFFU) != 0xFFU) {
        Fail(line, "the record's checksum is wrong");
    }
    std::size_t addressLength = 0;
    switch (type) {
    case '1':
        addressLength = 2;
        break;
    case '2':
        addressLength = 3;
        break;
    case '3':
        addressLength = 4;
        break;
    // Header, count and start records define no memory, but their length and checksum have been
    // verified by now.
    case '0':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        return;
    default:
        Fail(line, std::string("unknown record type '") + type + "'");
    }
    if (fields.size() < addressLength + 1) {
        Fail(line, "the count is too small for the address and the checksum");
    }
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < addressLength; ++i) {
        address = address << 8 | fields[i];
    }
    // The last field is the checksum and must not be stored. A record with only address and
    // checksum adds nothing.
    for (std::size_t i = addressLength; i + 1 < fields.size(); ++i) {
        bytes.push_back({address++, fields[i], line});
    }
}

} // namespace

std::vector<SImageByte> ReadReferenceImage(std::istream& image) {
    const auto lines = Lines(image);
    std::vector<SImageByte> bytes;
    enum class EKind { Unknown, SRecord, TiTxt } kind = EKind::Unknown;
    std::optional<std::uint32_t> address; // TI-TXT's running address
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // Blank lines are counted as well, so the number matches what an editor shows.
        const int line = static_cast<int>(index + 1);
        const std::string_view text = TrimTrailingBlanks(lines[index]);
        if (text.empty()) {
            continue;
        }
        if (kind == EKind::Unknown) {
            if (text[0] == 'S') {
                kind = EKind::SRecord;
            } else if (text[0] == '@') {
                kind = EKind::TiTxt;
            } else {
                Fail(line,
                     "neither an S-record image (first line 'S...') nor a TI-TXT image (first line '@...')");
            }
        }
        if (kind == EKind::SRecord) {
            ReadSRecord(text, line, bytes);
            continue;
        }
        // The rest of the file after a 'q' line is not looked at. The end of the file ends the
        // image just as well.
        if (text[0] == 'q') {
            break;
        }
        if (text[0] == '@') {
            const std::string_view digits = text.substr(1);
            // Eight digits are what the 32-bit value can hold; a ninth would shift the first one
            // out.
            if (digits.empty() || digits.size() > 8) {
                Fail(line, "an address line holds one to eight hexadecimal digits after '@'");
            }
            std::uint32_t value = 0;
            for (const char digit : digits) {
                const auto nibble = HexDigit(digit);
                if (!nibble) {
                    Fail(line, "an address line holds one to eight hexadecimal digits after '@'");
                }
                value = value << 4 | *nibble;
            }
            address = value;
            continue;
        }
        if (!address) {
            Fail(line, "data before the first address line");
        }
        std::size_t at = 0;
        while (at < text.size()) {
            if (text[at] == ' ' || text[at] == '\t') {
                ++at;
                continue;
            }
            // Digits that run on, such as "1234", are refused here and not split into 12 and 34.
            if (at + 2 < text.size() && text[at + 2] != ' ' && text[at + 2] != '\t') {
                Fail(line, "a data byte is two hexadecimal digits, at character " + std::to_string(at + 1));
            }
            // The address runs on over line ends until the next '@' line sets it anew.
            bytes.push_back({(*address)++, HexByte(text, at, line), line});
            at += 2;
        }
    }
    // Reached for a file that is empty or has only blank lines. An S-record file with just a
    // header passes and gives an empty list.
    if (kind == EKind::Unknown) {
        throw CException("the image holds no records");
    }
    return bytes;
}
