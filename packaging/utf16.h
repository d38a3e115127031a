#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// UTF-16LE without terminator, as FIRMWAREVER holds it ("3.4.0" is 33 00 2E 00 34 00 2E 00 30 00).
std::vector<std::uint8_t> EncodeUtf16Le(std::string_view text);
std::string DecodeUtf16Le(const std::vector<std::uint8_t>& bytes);
