#include "loader/text_image.h"

#include "common/printable_text.h"
#include "loader/hex_digits.h"
#include "loader/image_error.h"
#include "loader/image_scan_lines.h"
#include "loader/load_packet.h"

#include <array>
#include <istream>
#include <string>

namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t';
}

// The address of an "@" line: optional blanks, an optional 0x, one to eight hex digits, optional blanks.
std::optional<std::uint32_t> ParseAddress(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsSeparator(text[at])) {
        ++at;
    }
    if (text.size() - at >= 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        at += 2;
    }
    std::uint32_t address = 0;
    std::size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
        const auto digit = HexDigitValue(text[at]);
        if (!digit) {
            break;
        }
        address = address << 4 | *digit;
    }
    while (at < text.size() && IsSeparator(text[at])) {
        ++at;
    }
    if (digits == 0 || digits > 8 || at != text.size()) {
        return std::nullopt;
    }
    return address;
}

// The number of bytes a data line holds: its runs of characters between separators.
std::size_t CountTokens(std::string_view line) {
    std::size_t count = 0;
    bool inToken = false;
    for (const char c : line) {
        const bool separator = IsSeparator(c);
        count += !separator && !inToken ? 1 : 0;
        inToken = !separator;
    }
    return count;
}

} // namespace

void ScanTextImage(std::istream& image, const CImageCheckOptions& options, IImageSink& sink) {
    CImageScanLines lines(image, sink);
    std::string line;
    std::uint32_t address = 0;
    // Where the next byte lands in the device's memory: the last address line's address (or, truncated,
    // its low 16 bits), moved on by every byte since without wrapping, so that data above FFFF are seen.
    std::uint64_t deviceAddress = 0;
    std::array<std::uint8_t, kMaxPacketData> packet{};

    while (lines.Next(line)) {
        const int lineNumber = lines.LineNumber();
        if (line.front() == 'q') {
            return;
        }
        if (line.front() == '@') {
            const auto newAddress = ParseAddress(std::string_view(line).substr(1));
            if (!newAddress) {
                throw ImageLineError(lineNumber, "the address line does not hold one hexadecimal address");
            }
            address = *newAddress;
            deviceAddress = options.truncateAddresses ? address & 0xFFFF : address;
            continue;
        }
        const std::size_t count = CountTokens(line);
        CheckDeviceRange(lineNumber, "the line's", deviceAddress, count, options.truncateAddresses);
        deviceAddress += count;

        // A data line: every token is one byte. A line of separators only is an empty packet.
        std::size_t inPacket = 0;
        std::uint32_t packetAddress = address;
        bool sentAny = false;
        std::size_t at = 0;
        for (;;) {
            while (at < line.size() && IsSeparator(line[at])) {
                ++at;
            }
            if (at == line.size()) {
                break;
            }
            const std::size_t tokenStart = at;
            while (at < line.size() && !IsSeparator(line[at])) {
                ++at;
            }
            const std::string_view token(line.data() + tokenStart, at - tokenStart);
            std::optional<unsigned> value;
            if (token.size() == 1) {
                value = HexDigitValue(token[0]);
            } else if (token.size() == 2) {
                value = HexByteAt(token, 0);
            }
            if (!value) {
                throw ImageLineError(lineNumber, "'" + PrintableText(token) +
                                                     "' is not a byte of one or two hexadecimal digits");
            }
            packet[inPacket++] = static_cast<std::uint8_t>(*value);
            ++address;
            if (inPacket == kMaxPacketData) {
                sink.OnPacket(packetAddress, {packet.data(), inPacket});
                sentAny = true;
                packetAddress = address;
                inPacket = 0;
            }
        }
        if (inPacket > 0 || !sentAny) {
            sink.OnPacket(packetAddress, {packet.data(), inPacket});
        }
    }
    throw CImageError("The firmware image ends without its end line \"q\". Nothing was sent to the device.",
                      0);
}
