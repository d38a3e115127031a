#include "common/firmware_version.h"

#include <charconv>
#include <cstddef>

std::optional<FirmwareVersion> ParseFirmwareVersionText(std::string_view text) {
    FirmwareVersion version{};
    std::size_t fieldStart = 0;
    for (std::size_t component = 0; component < version.size(); ++component) {
        const auto dot = text.find('.', fieldStart);
        const bool last = component + 1 == version.size();
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto field = text.substr(fieldStart, last ? std::string_view::npos : dot - fieldStart);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars takes no sign and no blank, so only digits pass; three digits bound the value.
        if (field.empty() || field.size() > 3 || error != std::errc() || end != field.data() + field.size() ||
            value > 255) {
            return std::nullopt;
        }
        version[component] = static_cast<std::uint8_t>(value);
        fieldStart = dot + 1;
    }
    return version;
}

bool IsStrictFirmwareVersionText(std::string_view text) {
    return ParseFirmwareVersionText(text).has_value();
}

bool IsFirmwareDowngrade(const FirmwareVersion& embedded, const FirmwareVersion& device) {
    // Lexicographic on (major, minor, build), compared as unsigned numbers.
    return embedded < device;
}

std::string FirmwareVersionText(const FirmwareVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}
