/*
 * Computes the digest through Windows CNG in a fixed order: open the algorithm, create a hash on
 * it, feed the bytes, finish once. The status of each BCrypt call here goes through bcrypt::Check.
 */
#include "packaging/bcrypt_handles_win32.h"
#include "packaging/sha256.h"

#include <algorithm>
#include <limits>

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
    const bcrypt::CAlgorithm algorithm = bcrypt::OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE handle = nullptr;
    bcrypt::Check(BCryptCreateHash(algorithm.get(), &handle, nullptr, 0, nullptr, 0, 0),
                  "start a SHA-256 digest");
    // Declared after the algorithm, so it is destroyed before it.
    const bcrypt::CHash hash(handle);
    // CNG takes ULONG lengths: a longer input goes in pieces.
    while (!bytes.empty()) {
        const auto piece =
            bytes.first(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
        bcrypt::Check(
            BCryptHashData(hash.get(), const_cast<PUCHAR>(piece.data()), static_cast<ULONG>(piece.size()), 0),
            "compute a SHA-256 digest");
        bytes = bytes.subspan(piece.size());
    }
    // Empty input skips the loop, and finishing then gives the digest of zero bytes.
    std::array<std::uint8_t, 32> digest{};
    bcrypt::Check(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0),
                  "compute a SHA-256 digest");
    return digest;
}
