#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A firmware version: major, minor, build.
using FirmwareVersion = std::array<std::uint8_t, 3>;

// Reads a version text that is exactly three decimal numbers from 0 to 255 separated by dots ("3.4.0"),
// with nothing before, between or after them: the only form a version text that is written may have.
// Anything else ("-1.0.0", "3.4.-1", "259.0.0", "3.4", "3.4.0.1", " 3.4.0") gives nothing: a version read
// more loosely than it is written could be taken for another one.
std::optional<FirmwareVersion> ParseFirmwareVersionText(std::string_view text);

// True when ParseFirmwareVersionText reads the text.
bool IsStrictFirmwareVersionText(std::string_view text);

// True when loading the embedded version would put an older firmware on the device than it runs now.
// An equal version is no downgrade.
bool IsFirmwareDowngrade(const FirmwareVersion& embedded, const FirmwareVersion& device);

// The version as the messages write it: "3.4.0".
std::string FirmwareVersionText(const FirmwareVersion& version);
