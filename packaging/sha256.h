#pragma once

#include <array>
#include <cstdint>
#include <span>

// The SHA-256 digest (FIPS 180-4) of the given bytes.
std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);
