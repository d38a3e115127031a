#pragma once

#include "packaging/aes256.h"

#include <array>
#include <cstdint>
#include <span>

// The firmware cipher's key: SHA-256 of the passphrase bytes, wiped when it goes out of scope.
class CFirmwareKey {
public:
    explicit CFirmwareKey(std::span<const std::uint8_t> passphrase);
    ~CFirmwareKey();
    CFirmwareKey(const CFirmwareKey&) = delete;
    CFirmwareKey& operator=(const CFirmwareKey&) = delete;

    std::span<const std::uint8_t, 32> Bytes() const noexcept { return bytes_; }

private:
    std::array<std::uint8_t, 32> bytes_{};
};

// AES-256 in CBC mode with the firmware images' rules: the initial chaining value is AES(key, 16 zero
// bytes), and a tail shorter than a block is XORed with AES(key, chaining value), so the output is exactly
// as long as the input. One object serves one stream; its key schedule and chaining value are wiped when
// it is destroyed.
class CFirmwareCipher {
public:
    CFirmwareCipher(std::span<const std::uint8_t, 32> key, ECipherDirection direction);
    ~CFirmwareCipher();
    CFirmwareCipher(const CFirmwareCipher&) = delete;
    CFirmwareCipher& operator=(const CFirmwareCipher&) = delete;

    // The AES-256 encryption of one block under the key.
    std::array<std::uint8_t, 16> EncryptBlock(std::span<const std::uint8_t, 16> block);

    // Transforms bytes in place, continuing the chain of earlier calls. Only the last call of a stream
    // may end in a partial block: a tail ends the chain.
    void Transform(std::span<std::uint8_t> bytes);

private:
    ECipherDirection direction_;
    CAes256 aes_;
    std::array<std::uint8_t, 16> chainingValue_{};
};
