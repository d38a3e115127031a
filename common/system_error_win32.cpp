#include "common/system_error.h"
#include "common/windows_error_win32.h"

#include <cerrno>
#include <windows.h>

std::error_code SystemReason(const std::error_code& reason) {
    if (!reason || reason.category() == WindowsErrorCategory()) {
        return reason;
    }
    if (reason.category() == std::system_category()) {
        // The standard library's own category of system codes has words of its own ("Path not found").
        return {reason.value(), WindowsErrorCategory()};
    }
    if (reason.category() != std::generic_category()) {
        return reason;
    }
    // The thread's last error is the call's own when the C runtime's errno value came from it; an older
    // error of another kind is not taken for it.
    const DWORD last = GetLastError();
    if (last != ERROR_SUCCESS && ErrnoOfWindowsError(last) == reason.value()) {
        return {static_cast<int>(last), WindowsErrorCategory()};
    }
    if (const unsigned long nearest = WindowsErrorOfErrno(reason.value()); nearest != ERROR_SUCCESS) {
        return {static_cast<int>(nearest), WindowsErrorCategory()};
    }
    return reason;
}

void ClearSystemReason() noexcept {
    SetLastError(ERROR_SUCCESS);
    errno = 0;
}

std::error_code LastSystemReason(std::errc fallback) {
    if (const DWORD last = GetLastError(); last != ERROR_SUCCESS) {
        return {static_cast<int>(last), WindowsErrorCategory()};
    }
    if (errno != 0) {
        return SystemReason({errno, std::generic_category()});
    }
    return SystemReason(std::make_error_code(fallback));
}
