#include "packaging/aes256.h"
#include "packaging/bcrypt_handles_win32.h"

#include <algorithm>
#include <cwchar>
#include <limits>

namespace {

constexpr std::size_t kBlock = 16;
// CNG takes ULONG lengths; a run this long is a whole number of blocks, so the chain is not disturbed.
constexpr std::size_t kLargestRun = std::numeric_limits<ULONG>::max() / kBlock * kBlock;

bcrypt::CAlgorithm OpenAes(const wchar_t* chainingMode) {
    bcrypt::CAlgorithm algorithm = bcrypt::OpenAlgorithm(BCRYPT_AES_ALGORITHM);
    bcrypt::Check(BCryptSetProperty(algorithm.get(), BCRYPT_CHAINING_MODE,
                                    reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(chainingMode)),
                                    static_cast<ULONG>((std::wcslen(chainingMode) + 1) * sizeof(wchar_t)), 0),
                  "select the chaining mode");
    return algorithm;
}

bcrypt::CKey MakeKey(const bcrypt::CAlgorithm& algorithm, std::span<const std::uint8_t, 32> key) {
    BCRYPT_KEY_HANDLE handle = nullptr;
    bcrypt::Check(BCryptGenerateSymmetricKey(algorithm.get(), &handle, nullptr, 0,
                                             const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()),
                                             0),
                  "set the AES-256 key");
    return bcrypt::CKey(handle);
}

} // namespace

struct CAes256::CState {
    ECipherDirection direction = ECipherDirection::Encrypt;
    // The keys come after their algorithms, so they are destroyed first.
    bcrypt::CAlgorithm blockAlgorithm = OpenAes(BCRYPT_CHAIN_MODE_ECB);
    bcrypt::CAlgorithm chainAlgorithm = OpenAes(BCRYPT_CHAIN_MODE_CBC);
    bcrypt::CKey blockKey;
    bcrypt::CKey chainKey;
    // The chain's vector is ours: CNG is told it on every call, so the chain does not depend on whether
    // the library writes it back.
    std::array<std::uint8_t, kBlock> vector{};
};

CAes256::CAes256(std::span<const std::uint8_t, 32> key, ECipherDirection direction)
    : state_(std::make_unique<CState>()) {
    state_->direction = direction;
    state_->blockKey = MakeKey(state_->blockAlgorithm, key);
    state_->chainKey = MakeKey(state_->chainAlgorithm, key);
}

CAes256::~CAes256() {
    WipeSecret(state_->vector);
}

std::array<std::uint8_t, 16> CAes256::EncryptBlock(std::span<const std::uint8_t, 16> block) {
    std::array<std::uint8_t, kBlock> out{};
    ULONG written = 0;
    bcrypt::Check(BCryptEncrypt(state_->blockKey.get(), const_cast<PUCHAR>(block.data()),
                                static_cast<ULONG>(kBlock), nullptr, nullptr, 0, out.data(),
                                static_cast<ULONG>(out.size()), &written, 0),
                  "encrypt a block");
    if (written != kBlock) {
        throw std::runtime_error("Windows CNG encrypted a block into an unexpected length.");
    }
    return out;
}

void CAes256::StartChain(std::span<const std::uint8_t, 16> initialVector) {
    std::copy(initialVector.begin(), initialVector.end(), state_->vector.begin());
}

void CAes256::TransformBlocks(std::span<std::uint8_t> bytes) {
    const bool encrypt = state_->direction == ECipherDirection::Encrypt;
    while (!bytes.empty()) {
        const auto run = bytes.first(std::min(bytes.size(), kLargestRun));
        // The next vector is the run's last ciphertext block: the input when decrypting, which the in-place
        // call overwrites.
        std::array<std::uint8_t, kBlock> next{};
        if (!encrypt) {
            std::copy_n(run.end() - kBlock, kBlock, next.begin());
        }
        // CNG works in place when input and output are the same buffer.
        std::array<std::uint8_t, kBlock> vector = state_->vector;
        ULONG written = 0;
        const auto size = static_cast<ULONG>(run.size());
        const NTSTATUS status =
            encrypt ? BCryptEncrypt(state_->chainKey.get(), run.data(), size, nullptr, vector.data(),
                                    static_cast<ULONG>(vector.size()), run.data(), size, &written, 0)
                    : BCryptDecrypt(state_->chainKey.get(), run.data(), size, nullptr, vector.data(),
                                    static_cast<ULONG>(vector.size()), run.data(), size, &written, 0);
        WipeSecret(vector);
        bcrypt::Check(status, "run AES-256-CBC");
        if (written != size) {
            throw std::runtime_error("Windows CNG transformed blocks into an unexpected length.");
        }
        if (encrypt) {
            std::copy_n(run.end() - kBlock, kBlock, next.begin());
        }
        state_->vector = next;
        bytes = bytes.subspan(run.size());
    }
}

void WipeSecret(std::span<std::uint8_t> bytes) noexcept {
    SecureZeroMemory(bytes.data(), bytes.size());
}
