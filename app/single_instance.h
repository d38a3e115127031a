#pragma once

#include "common/file_descriptor.h"

#include <filesystem>

// The lock that lets one updater run per user session ("DIDFWUpdateMutex"). It is held until Release or
// until the object or the process ends.
class CSingleInstanceLock {
public:
    enum class EResult { Acquired, AlreadyRunning, Failed };

    // The lock file of this user's session: DIDFWUpdateMutex in $XDG_RUNTIME_DIR, or
    // /tmp/DIDFWUpdateMutex-UID when the session has no runtime directory.
    static std::filesystem::path DefaultPath();

    explicit CSingleInstanceLock(std::filesystem::path path = DefaultPath());

    // Takes the lock without waiting. Failed when the lock file cannot be opened as this user's own
    // regular file (a link or another user's file is never used).
    EResult Acquire();

    void Release() noexcept { lockFile_.Reset(); }
    bool IsHeld() const noexcept { return lockFile_.IsOpen(); }

private:
    std::filesystem::path path_;
    CFileDescriptor lockFile_;
};
