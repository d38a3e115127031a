#pragma once

// Windows only: system error codes (GetLastError, WSAGetLastError) for the _win32 files.

#include <string>
#include <system_error>

// The system's own message for an error code, in UTF-8, without the full stop and line break it ends with;
// "error N" when the system has none.
std::string WindowsErrorText(unsigned long code);

// The category of std::system_error for system error codes: its messages are the system's, and the
// network errors that the link tells apart (refused, unreachable, timed out) and the file errors (no such
// file, no access, disk full) compare equal to their std::errc.
const std::error_category& WindowsErrorCategory() noexcept;

// The errno value that the C runtime makes of a system error code, 0 for one it has none for.
int ErrnoOfWindowsError(unsigned long code) noexcept;
// The system error code that stands for an errno value (ERROR_FILE_NOT_FOUND for ENOENT), 0 for none.
unsigned long WindowsErrorOfErrno(int value) noexcept;

// A std::system_error for the code, with what failed.
std::system_error WindowsError(unsigned long code, const char* what);
