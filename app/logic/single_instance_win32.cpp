// The single-instance lock on Windows: the named mutex "DIDFWUpdateMutex" in the session's own name space,
// which the system releases when the process ends, however it ends.

#include "app/logic/single_instance.h"

#include <windows.h>

class CSingleInstanceLock::CHeld {
public:
    explicit CHeld(HANDLE mutex) : mutex_(mutex) {}
    ~CHeld() { CloseHandle(mutex_); }
    CHeld(const CHeld&) = delete;
    CHeld& operator=(const CHeld&) = delete;

private:
    HANDLE mutex_;
};

std::filesystem::path CSingleInstanceLock::DefaultPath() {
    // On Windows the "path" is the mutex's name: no prefix, so it lives in the logon session's name space.
    return L"DIDFWUpdateMutex";
}

CSingleInstanceLock::CSingleInstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

CSingleInstanceLock::~CSingleInstanceLock() = default;
CSingleInstanceLock::CSingleInstanceLock(CSingleInstanceLock&&) noexcept = default;
CSingleInstanceLock& CSingleInstanceLock::operator=(CSingleInstanceLock&&) noexcept = default;

CSingleInstanceLock::EResult CSingleInstanceLock::Acquire() {
    folderProblem_.clear();
    HANDLE mutex = CreateMutexW(nullptr, TRUE, path_.wstring().c_str());
    if (mutex == nullptr) {
        return EResult::Failed;
    }
    // Another instance made it first; our handle to its mutex is of no use.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return EResult::AlreadyRunning;
    }
    held_ = std::make_unique<CHeld>(mutex);
    return EResult::Acquired;
}

void CSingleInstanceLock::Release() noexcept {
    held_.reset();
}
