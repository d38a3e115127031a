#pragma once

#include "common/file_descriptor.h"

#include <filesystem>
#include <string>

// The lock that lets one updater run per user session ("DIDFWUpdateMutex"). It is held until Release or
// until the object or the process ends.
class CSingleInstanceLock {
public:
    enum class EResult { Acquired, AlreadyRunning, Failed };

    // The lock file of this user's session: DIDFWUpdateMutex in $XDG_RUNTIME_DIR when that is a private
    // folder of this user; otherwise DIDFWUpdateMutex-HOST in the folder didfwupdate of the user's cache
    // ($XDG_CACHE_HOME, or ~/.cache), which only this user can create. Never a name in a shared folder,
    // which another user could take first. Empty when the user has no home folder.
    static std::filesystem::path DefaultPath();

    explicit CSingleInstanceLock(std::filesystem::path path = DefaultPath());

    // Takes the lock without waiting. The lock file's folder is made (mode 0700) when it is missing; it must
    // be a folder of this user's own that nobody else can write to, not a symbolic link. Failed when it is
    // not, or when the lock file cannot be opened as this user's own regular file (a link or another
    // user's file is never used).
    EResult Acquire();

    // Why the last Acquire failed, when the lock's folder was the reason; empty otherwise.
    const std::string& FolderProblem() const { return folderProblem_; }

    void Release() noexcept { lockFile_.Reset(); }
    bool IsHeld() const noexcept { return lockFile_.IsOpen(); }

private:
    std::filesystem::path path_;
    CFileDescriptor lockFile_;
    std::string folderProblem_;
};
