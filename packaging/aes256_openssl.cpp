/*
 * Implements CAes256 on OpenSSL's EVP interface with two contexts set up from the same key, one
 * for single blocks and one for the CBC chain, so that EncryptBlock does not disturb a chain in
 * progress. The constructor fixes key and direction; StartChain must then supply the vector before
 * the first TransformBlocks, and later calls carry on from the last block. Failed OpenSSL calls
 * surface as exceptions.
 */
#include "packaging/aes256.h"

#include <algorithm>
#include <climits>
#include <new>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t kBlock = 16;
// EVP takes int lengths; a run this long is a whole number of blocks, so the chain is not disturbed.
constexpr std::size_t kLargestUpdate = static_cast<std::size_t>(INT_MAX) / kBlock * kBlock;

void Check(int result, const char* what) {
    // EVP calls return 1 on success, and some report failure by a negative value, so a test for 0
    // alone would not do.
    if (result != 1) {
        throw std::runtime_error(std::string("OpenSSL could not ") + what + ".");
    }
}

struct CContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const noexcept {
        // Freeing the context cleanses its key schedule.
        EVP_CIPHER_CTX_free(context);
    }
};
using CContext = std::unique_ptr<EVP_CIPHER_CTX, CContextDeleter>;

} // namespace

struct CAes256::CState {
    CContext blockContext{EVP_CIPHER_CTX_new()}; // AES-256-ECB, for single blocks
    CContext chainContext{EVP_CIPHER_CTX_new()}; // AES-256-CBC over whole blocks
};

CAes256::CAes256(std::span<const std::uint8_t, 32> key, ECipherDirection direction)
    : state_(std::make_unique<CState>()) {
    // EVP_CIPHER_CTX_new reports failure by a null pointer and does not throw.
    if (!state_->blockContext || !state_->chainContext) {
        throw std::bad_alloc();
    }
    // Set to encrypt even in an object that decrypts, because EncryptBlock ignores the direction.
    Check(EVP_EncryptInit_ex(state_->blockContext.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr),
          "set the AES-256 key");
    Check(EVP_CIPHER_CTX_set_padding(state_->blockContext.get(), 0), "turn padding off");
    Check(EVP_CipherInit_ex(state_->chainContext.get(), EVP_aes_256_cbc(), nullptr, key.data(), nullptr,
                            direction == ECipherDirection::Encrypt ? 1 : 0),
          "set the AES-256-CBC key");
    // With padding on, decryption would hold back the last block for a final call, which is not
    // made here, and the length check in TransformBlocks would fail.
    Check(EVP_CIPHER_CTX_set_padding(state_->chainContext.get(), 0), "turn padding off");
}

// Defined here, where CState is complete, because destroying the unique_ptr needs the full type.
CAes256::~CAes256() = default;

std::array<std::uint8_t, 16> CAes256::EncryptBlock(std::span<const std::uint8_t, 16> block) {
    std::array<std::uint8_t, kBlock> out{};
    int written = 0;
    Check(EVP_EncryptUpdate(state_->blockContext.get(), out.data(), &written, block.data(),
                            static_cast<int>(kBlock)),
          "encrypt a block");
    if (written != static_cast<int>(kBlock)) {
        throw std::runtime_error("OpenSSL encrypted a block into an unexpected length.");
    }
    return out;
}

void CAes256::StartChain(std::span<const std::uint8_t, 16> initialVector) {
    // The key and the direction stay as set; only the vector changes.
    Check(EVP_CipherInit_ex(state_->chainContext.get(), nullptr, nullptr, nullptr, initialVector.data(), -1),
          "set the initial vector");
}

void CAes256::TransformBlocks(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto run = bytes.first(std::min(bytes.size(), kLargestUpdate));
        int written = 0;
        Check(EVP_CipherUpdate(state_->chainContext.get(), run.data(), &written, run.data(),
                               static_cast<int>(run.size())),
              "run AES-256-CBC");
        // Also catches a length that is not a multiple of 16: of 20 bytes EVP puts out 16 and
        // holds 4 back, so this throws, with the first 16 bytes already overwritten.
        if (written != static_cast<int>(run.size())) {
            throw std::runtime_error("OpenSSL transformed blocks into an unexpected length.");
        }
        bytes = bytes.subspan(run.size());
    }
}

void WipeSecret(std::span<std::uint8_t> bytes) noexcept {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}
