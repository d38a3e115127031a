#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>

// Encrypts the whole source (from its current position to its end) into the destination at its current
// position, as many bytes as the source holds, under the build's firmware passphrase; then sets the
// destination's position to 0. AES-256-CBC, key = SHA-256(passphrase), IV = AES(key, 0...0), and a tail
// shorter than a block XORed with AES(key, last chaining value). Stream errors pass through.
void EncryptFirmwareStream(std::istream& source, std::ostream& destination);
void DecryptFirmwareStream(std::istream& source, std::ostream& destination);

// The same under another passphrase (tests, and images made for other builds).
void EncryptFirmwareStream(std::istream& source, std::ostream& destination,
                           std::span<const std::uint8_t> passphrase);
void DecryptFirmwareStream(std::istream& source, std::ostream& destination,
                           std::span<const std::uint8_t> passphrase);
