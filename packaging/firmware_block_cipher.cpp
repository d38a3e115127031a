#include "packaging/firmware_block_cipher.h"

#include "packaging/sha256.h"

#include <algorithm>
#include <climits>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace {

constexpr std::size_t kBlock = 16;
// EVP takes int lengths; a run this long is a whole number of blocks, so the chain is not disturbed.
constexpr std::size_t kLargestUpdate = static_cast<std::size_t>(INT_MAX) / kBlock * kBlock;

void Check(int result, const char* what) {
    if (result != 1) {
        throw std::runtime_error(std::string("OpenSSL could not ") + what + ".");
    }
}

} // namespace

CFirmwareKey::CFirmwareKey(std::span<const std::uint8_t> passphrase) : bytes_(Sha256(passphrase)) {}

CFirmwareKey::~CFirmwareKey() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void CFirmwareCipher::CContextDeleter::operator()(evp_cipher_ctx_st* context) const noexcept {
    // Freeing the context cleanses its key schedule.
    EVP_CIPHER_CTX_free(context);
}

CFirmwareCipher::CFirmwareCipher(std::span<const std::uint8_t, 32> key, ECipherDirection direction)
    : direction_(direction), blockContext_(EVP_CIPHER_CTX_new()), chainContext_(EVP_CIPHER_CTX_new()) {
    if (!blockContext_ || !chainContext_) {
        throw std::bad_alloc();
    }
    Check(EVP_EncryptInit_ex(blockContext_.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr),
          "set the AES-256 key");
    Check(EVP_CIPHER_CTX_set_padding(blockContext_.get(), 0), "turn padding off");

    chainingValue_ = EncryptBlock(std::array<std::uint8_t, kBlock>{});
    Check(EVP_CipherInit_ex(chainContext_.get(), EVP_aes_256_cbc(), nullptr, key.data(),
                            chainingValue_.data(), direction == ECipherDirection::Encrypt ? 1 : 0),
          "set the AES-256-CBC key");
    Check(EVP_CIPHER_CTX_set_padding(chainContext_.get(), 0), "turn padding off");
}

CFirmwareCipher::~CFirmwareCipher() {
    OPENSSL_cleanse(chainingValue_.data(), chainingValue_.size());
}

std::array<std::uint8_t, 16> CFirmwareCipher::EncryptBlock(std::span<const std::uint8_t, 16> block) {
    std::array<std::uint8_t, kBlock> out{};
    int written = 0;
    Check(
        EVP_EncryptUpdate(blockContext_.get(), out.data(), &written, block.data(), static_cast<int>(kBlock)),
        "encrypt a block");
    if (written != static_cast<int>(kBlock)) {
        throw std::runtime_error("OpenSSL encrypted a block into an unexpected length.");
    }
    return out;
}

void CFirmwareCipher::TransformBlocks(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto run = bytes.first(std::min(bytes.size(), kLargestUpdate));
        // The chaining value is the last ciphertext block: the input when decrypting, which the in-place
        // transform is about to overwrite.
        if (direction_ == ECipherDirection::Decrypt) {
            std::copy_n(run.end() - kBlock, kBlock, chainingValue_.begin());
        }
        int written = 0;
        Check(EVP_CipherUpdate(chainContext_.get(), run.data(), &written, run.data(),
                               static_cast<int>(run.size())),
              "run AES-256-CBC");
        if (written != static_cast<int>(run.size())) {
            throw std::runtime_error("OpenSSL transformed blocks into an unexpected length.");
        }
        if (direction_ == ECipherDirection::Encrypt) {
            std::copy_n(run.end() - kBlock, kBlock, chainingValue_.begin());
        }
        bytes = bytes.subspan(run.size());
    }
}

void CFirmwareCipher::Transform(std::span<std::uint8_t> bytes) {
    const std::size_t whole = bytes.size() / kBlock * kBlock;
    TransformBlocks(bytes.first(whole));
    const auto tail = bytes.subspan(whole);
    if (!tail.empty()) {
        // The same for both directions, so a tail decrypts by the very step that encrypted it.
        chainingValue_ = EncryptBlock(chainingValue_);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            tail[i] ^= chainingValue_[i];
        }
    }
}
