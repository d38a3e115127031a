#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// A firmware version: major, minor, build.
using FirmwareVersion = std::array<std::uint8_t, 3>;

// Parses a version text such as "3.4.0": the first three '.'-separated fields as decimal integers, each
// kept to its low 8 bits ("3.300.1" gives minor 44); fields after the third are ignored. Returns false
// when the text has fewer than three fields or a field is not an integer; the components parsed before
// the failure are stored, the others keep their values.
bool ParseFirmwareVersionText(std::string_view text, FirmwareVersion& version);

// True when the text is exactly three decimal numbers from 0 to 255 separated by dots ("3.4.0"), with
// nothing before, between or after them: the only form a version text that is written may have.
bool IsStrictFirmwareVersionText(std::string_view text);

// True when loading the embedded version would put an older firmware on the device than it runs now.
// An equal version is no downgrade.
bool IsFirmwareDowngrade(const FirmwareVersion& embedded, const FirmwareVersion& device);

// The version as the messages write it: "3.4.0".
std::string FirmwareVersionText(const FirmwareVersion& version);
