/*
 * Hashes the whole input with a single OpenSSL call and turns a failure into an exception.
 */
#include "packaging/sha256.h"

#include <openssl/evp.h>
#include <stdexcept>

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // EVP_Digest returns 1 on success.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("OpenSSL could not compute a SHA-256 digest.");
    }
    return digest;
}
