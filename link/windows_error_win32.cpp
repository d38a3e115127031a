/*
 * Turns Windows error codes into standard C++ errors with the system's own wording. WindowsError
 * joins a code to the single category object, and that category gets its messages from
 * WindowsErrorText. Comparison with std::errc takes another path, through the category's mapping,
 * and needs no text.
 */
#include "link/windows_error_win32.h"

#include "common/wide_text_win32.h"

#include <array>
// winerror.h, through windows.h, holds the Winsock error codes as well.
#include <windows.h>

namespace {

class CWindowsErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override {
        return WindowsErrorText(static_cast<unsigned long>(code));
    }

    // Comparing an error code with a std::errc value ends up here. Codes for the same failure
    // share one result: WSAECONNREFUSED and ERROR_CONNECTION_REFUSED both equal
    // connection_refused.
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
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return std::errc::permission_denied;
        default:
            // An unlisted code keeps its number and this category, so it equals no std::errc
            // value.
            return {code, *this};
        }
    }
};

} // namespace

std::string WindowsErrorText(unsigned long code) {
    std::array<wchar_t, 512> buffer{};
    // The inserts are ignored because no arguments are passed for placeholders such as %1. On
    // failure, also when the text does not fit the buffer, the length is 0 and the fallback below
    // answers.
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

const std::error_category& WindowsErrorCategory() noexcept {
    // Error categories compare by address, so every error must refer to this one object.
    static const CWindowsErrorCategory category;
    return category;
}

std::system_error WindowsError(unsigned long code, const char* what) {
    return {static_cast<int>(code), WindowsErrorCategory(), what};
}
