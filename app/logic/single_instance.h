#pragma once

#include <filesystem>
#include <memory>
#include <string>

// The lock that lets one updater run per user session ("DIDFWUpdateMutex"). It is held until Release or
// until the object or the process ends. On Windows it is the named mutex of that name in the logon
// session's name space, and the path is the mutex's name; elsewhere a lock file.
class CSingleInstanceLock {
public:
    enum class EResult { Acquired, AlreadyRunning, Failed };

    // The lock file of this user's session, in a folder that only this user can create and write to: never
    // a name in a shared folder, which another user could take first. Empty when the user has no home
    // folder. On Windows: "DIDFWUpdateMutex".
    static std::filesystem::path DefaultPath();

    explicit CSingleInstanceLock(std::filesystem::path path = DefaultPath());
    ~CSingleInstanceLock();
    CSingleInstanceLock(CSingleInstanceLock&&) noexcept;
    CSingleInstanceLock& operator=(CSingleInstanceLock&&) noexcept;

    // Takes the lock without waiting. The lock file's folder is made, private to this user, when it is
    // missing; it must be a folder of this user's own that nobody else can write to, not a link. Failed
    // when it is not, or when the lock file cannot be opened as this user's own regular file (a link or
    // another user's file is never used).
    EResult Acquire();

    // Why the last Acquire failed, when the lock's folder was the reason; empty otherwise.
    const std::string& FolderProblem() const { return folderProblem_; }

    void Release() noexcept;

private:
    // The system's hold on the lock file, made by a successful Acquire.
    class CHeld;

    std::filesystem::path path_;
    std::unique_ptr<CHeld> held_;
    std::string folderProblem_;
};
