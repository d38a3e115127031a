#include "common/windows_error_win32.h"

#include "common/wide_text_win32.h"

#include <array>
#include <cerrno>
// winerror.h, through windows.h, holds the Winsock error codes as well.
#include <windows.h>

namespace {

// Newer than MinGW's headers.
constexpr DWORD kErrorDirectoryNotSupported = 336;

struct SErrnoOfError {
    DWORD code;
    int errnoValue;
};

// The file errors as the C runtime turns them into errno values. The first of each errno value is the
// one that stands for it.
constexpr std::array kErrnoOfError{
    SErrnoOfError{ERROR_FILE_NOT_FOUND, ENOENT},
    SErrnoOfError{ERROR_PATH_NOT_FOUND, ENOENT},
    SErrnoOfError{ERROR_INVALID_DRIVE, ENOENT},
    SErrnoOfError{ERROR_BAD_NETPATH, ENOENT},
    SErrnoOfError{ERROR_BAD_NET_NAME, ENOENT},
    SErrnoOfError{ERROR_INVALID_NAME, ENOENT},
    SErrnoOfError{ERROR_ACCESS_DENIED, EACCES},
    SErrnoOfError{ERROR_SHARING_VIOLATION, EACCES},
    SErrnoOfError{ERROR_LOCK_VIOLATION, EACCES},
    SErrnoOfError{ERROR_WRITE_PROTECT, EACCES},
    SErrnoOfError{ERROR_CURRENT_DIRECTORY, EACCES},
    SErrnoOfError{ERROR_DISK_FULL, ENOSPC},
    SErrnoOfError{ERROR_HANDLE_DISK_FULL, ENOSPC},
    SErrnoOfError{ERROR_FILE_EXISTS, EEXIST},
    SErrnoOfError{ERROR_ALREADY_EXISTS, EEXIST},
    SErrnoOfError{ERROR_DIRECTORY, ENOTDIR},
    SErrnoOfError{kErrorDirectoryNotSupported, EISDIR},
    SErrnoOfError{ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    SErrnoOfError{ERROR_NOT_SAME_DEVICE, EXDEV},
    SErrnoOfError{ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    SErrnoOfError{ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    SErrnoOfError{ERROR_OUTOFMEMORY, ENOMEM},
    SErrnoOfError{ERROR_INVALID_PARAMETER, EINVAL},
    SErrnoOfError{ERROR_NOT_SUPPORTED, ENOTSUP},
    SErrnoOfError{ERROR_BUSY, EBUSY},
    SErrnoOfError{ERROR_BROKEN_PIPE, EPIPE},
    SErrnoOfError{ERROR_IO_DEVICE, EIO},
    SErrnoOfError{ERROR_TOO_MANY_OPEN_FILES, EMFILE},
};

class CWindowsErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        return WindowsErrorText(static_cast<unsigned long>(code));
    }

    std::error_condition default_error_condition(int code) const noexcept override {
        switch (code) {
        case WSAECONNREFUSED:
        case ERROR_CONNECTION_REFUSED:
            return std::errc::connection_refused;
        case WSAEHOSTUNREACH:
        case WSAEHOSTDOWN:
        case ERROR_HOST_UNREACHABLE:
            return std::errc::host_unreachable;
        case WSAENETUNREACH:
        case WSAENETDOWN:
        case ERROR_NETWORK_UNREACHABLE:
            return std::errc::network_unreachable;
        case WSAETIMEDOUT:
        case ERROR_SEM_TIMEOUT:
            return std::errc::timed_out;
        case WSAECONNRESET:
            return std::errc::connection_reset;
        case WSAECONNABORTED:
            return std::errc::connection_aborted;
        case WSAENOTCONN:
            return std::errc::not_connected;
        default:
            if (const int value = ErrnoOfWindowsError(static_cast<unsigned long>(code)); value != 0) {
                return {value, std::generic_category()};
            }
            return {code, *this};
        }
    }
};

} // namespace

std::string WindowsErrorText(unsigned long code) {
    std::array<wchar_t, 512> buffer{};
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, 0, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::wstring_view text(buffer.data(), length);
    // The system's messages end with a full stop and a line break; the callers put them into sentences of
    // their own.
    while (!text.empty() &&
           (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return "error " + std::to_string(code);
    }
    return Utf8FromWide(text);
}

int ErrnoOfWindowsError(unsigned long code) noexcept {
    for (const SErrnoOfError& entry : kErrnoOfError) {
        if (entry.code == code) {
            return entry.errnoValue;
        }
    }
    return 0;
}

unsigned long WindowsErrorOfErrno(int value) noexcept {
    for (const SErrnoOfError& entry : kErrnoOfError) {
        if (entry.errnoValue == value) {
            return entry.code;
        }
    }
    return ERROR_SUCCESS;
}

const std::error_category& WindowsErrorCategory() noexcept {
    static const CWindowsErrorCategory category;
    return category;
}

std::system_error WindowsError(unsigned long code, const char* what) {
    return {static_cast<int>(code), WindowsErrorCategory(), what};
}
