#pragma once

#include "common/windows_error_win32.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <windows.h>

// Owns a Win32 handle that CloseHandle releases (a file, a process, a thread).
class CWindowsHandle {
public:
    CWindowsHandle() noexcept = default;
    explicit CWindowsHandle(HANDLE handle) noexcept
        : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~CWindowsHandle() { Reset(); }
    CWindowsHandle(CWindowsHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    CWindowsHandle& operator=(CWindowsHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    CWindowsHandle(const CWindowsHandle&) = delete;
    CWindowsHandle& operator=(const CWindowsHandle&) = delete;

    explicit operator bool() const noexcept { return handle_ != nullptr; }
    HANDLE Get() const noexcept { return handle_; }
    void Reset() noexcept {
        if (handle_ != nullptr) {
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_ = nullptr;
};

// The error of the last Win32 call that failed, with what we were doing; its code is GetLastError's, its
// message the system's own.
inline std::system_error LastWindowsError(const std::string& what) {
    return WindowsError(GetLastError(), what.c_str());
}
