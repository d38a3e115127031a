#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

enum class ECipherDirection { Encrypt, Decrypt };

// AES-256 (FIPS 197) from the system's cryptography library: single blocks encrypted on their own, and CBC
// over whole blocks whose chain continues from one call to the next. The key schedules are wiped when the
// object goes.
class CAes256 {
public:
    CAes256(std::span<const std::uint8_t, 32> key, ECipherDirection direction);
    ~CAes256();
    CAes256(const CAes256&) = delete;
    CAes256& operator=(const CAes256&) = delete;

    // The encryption of one block under the key, whatever the direction.
    std::array<std::uint8_t, 16> EncryptBlock(std::span<const std::uint8_t, 16> block);

    // Starts the CBC chain at the given initial vector.
    void StartChain(std::span<const std::uint8_t, 16> initialVector);

    // CBC in the object's direction over bytes.size() / 16 whole blocks, in place; bytes.size() must be a
    // multiple of 16.
    void TransformBlocks(std::span<std::uint8_t> bytes);

private:
    // The library's own objects, held by the system's implementation file.
    struct CState;
    std::unique_ptr<CState> state_;
};

// Overwrites secret bytes in a way the compiler may not leave out.
void WipeSecret(std::span<std::uint8_t> bytes) noexcept;
