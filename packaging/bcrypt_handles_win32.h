#pragma once

// Owners of Windows CNG handles, for the cipher's and the digest's implementation files.

#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace bcrypt {

struct CAlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE handle) const noexcept { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct CKeyDestroyer {
    // Destroying the key frees the key object that CNG holds the schedule in.
    void operator()(BCRYPT_KEY_HANDLE handle) const noexcept { BCryptDestroyKey(handle); }
};
struct CHashDestroyer {
    void operator()(BCRYPT_HASH_HANDLE handle) const noexcept { BCryptDestroyHash(handle); }
};

using CAlgorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, CAlgorithmCloser>;
using CKey = std::unique_ptr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, CKeyDestroyer>;
using CHash = std::unique_ptr<std::remove_pointer_t<BCRYPT_HASH_HANDLE>, CHashDestroyer>;

// Throws when a CNG call did not succeed, naming what it could not do and its status.
inline void Check(NTSTATUS status, const char* what) {
    if (status < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw std::runtime_error(std::string("Windows CNG could not ") + what + " (" + code + ").");
    }
}

inline CAlgorithm OpenAlgorithm(const wchar_t* algorithm) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    Check(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0), "open an algorithm provider");
    return CAlgorithm(handle);
}

} // namespace bcrypt
