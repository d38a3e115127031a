#include "packaging/resources.h"
#include "packaging/windows_handle_win32.h"

#include <string>

std::filesystem::path RunningExecutablePath() {
    // The path may be longer than MAX_PATH; the buffer grows until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw LastWindowsError("Could not find the running program's file");
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) {
            throw WindowsError(ERROR_FILENAME_EXCED_RANGE, "Could not find the running program's file");
        }
        path.resize(path.size() * 2);
    }
}

std::filesystem::path RunningExecutableFile() {
    // No file can have this name ('<' and '>' are not allowed in Windows names): the resource functions
    // answer it from the program's own loaded image.
    return L"<running program>";
}
