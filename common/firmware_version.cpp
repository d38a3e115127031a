#include "common/firmware_version.h"

#include <charconv>
#include <cstddef>

namespace {

// An integer field as the platform's text-to-integer conversion reads it: an optional sign, decimal
// digits, nothing else; blanks around it are allowed.
bool ParseField(std::string_view field, long long& value) {
    const auto first = field.find_first_not_of(' ');
    const auto last = field.find_last_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    field = field.substr(first, last - first + 1);
    if (field.front() == '+') {
        field.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

} // namespace

bool ParseFirmwareVersionText(std::string_view text, FirmwareVersion& version) {
    std::size_t fieldStart = 0;
    for (std::size_t component = 0; component < version.size(); ++component) {
        if (fieldStart > text.size()) {
            return false;
        }
        const auto dot = text.find('.', fieldStart);
        const auto field = text.substr(fieldStart, dot == std::string_view::npos ? dot : dot - fieldStart);
        long long value = 0;
        if (!ParseField(field, value)) {
            return false;
        }
        version[component] = static_cast<std::uint8_t>(value & 0xFF);
        fieldStart = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
    }
    return true;
}

bool IsStrictFirmwareVersionText(std::string_view text) {
    std::size_t fieldStart = 0;
    for (int component = 0; component < 3; ++component) {
        const auto dot = text.find('.', fieldStart);
        const bool last = component == 2;
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        const auto field = text.substr(fieldStart, last ? std::string_view::npos : dot - fieldStart);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars takes no sign and no blank, so only digits pass; three digits bound the value.
        if (field.empty() || field.size() > 3 || error != std::errc() || end != field.data() + field.size() ||
            value > 255) {
            return false;
        }
        fieldStart = dot + 1;
    }
    return true;
}

bool IsFirmwareDowngrade(const FirmwareVersion& embedded, const FirmwareVersion& device) {
    // Lexicographic on (major, minor, build), compared as unsigned numbers.
    return embedded < device;
}

std::string FirmwareVersionText(const FirmwareVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}
