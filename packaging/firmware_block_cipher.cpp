#include "packaging/firmware_block_cipher.h"

#include "packaging/sha256.h"

#include <algorithm>

namespace {

constexpr std::size_t kBlock = 16;

} // namespace

CFirmwareKey::CFirmwareKey(std::span<const std::uint8_t> passphrase) : bytes_(Sha256(passphrase)) {}

CFirmwareKey::~CFirmwareKey() {
    WipeSecret(bytes_);
}

CFirmwareCipher::CFirmwareCipher(std::span<const std::uint8_t, 32> key, ECipherDirection direction)
    : direction_(direction), aes_(key, direction) {
    chainingValue_ = aes_.EncryptBlock(std::array<std::uint8_t, kBlock>{});
    aes_.StartChain(chainingValue_);
}

CFirmwareCipher::~CFirmwareCipher() {
    WipeSecret(chainingValue_);
}

std::array<std::uint8_t, 16> CFirmwareCipher::EncryptBlock(std::span<const std::uint8_t, 16> block) {
    return aes_.EncryptBlock(block);
}

void CFirmwareCipher::Transform(std::span<std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() / kBlock * kBlock;
    if (whole > 0) {
        const auto blocks = bytes.first(whole);
        // The chaining value is the last ciphertext block: the input when decrypting, which the in-place
        // transform is about to overwrite.
        if (direction_ == ECipherDirection::Decrypt) {
            std::copy_n(blocks.end() - kBlock, kBlock, chainingValue_.begin());
        }
        aes_.TransformBlocks(blocks);
        if (direction_ == ECipherDirection::Encrypt) {
            std::copy_n(blocks.end() - kBlock, kBlock, chainingValue_.begin());
        }
    }
    const auto tail = bytes.subspan(whole);
    if (!tail.empty()) {
        // The same for both directions, so a tail decrypts by the very step that encrypted it.
        chainingValue_ = aes_.EncryptBlock(chainingValue_);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            tail[i] ^= chainingValue_[i];
        }
    }
}
