#pragma once

// Windows only: system error codes (GetLastError, WSAGetLastError) for the link's _win32 files.

#include <string>
#include <system_error>

// The system's own message for an error code, in UTF-8, without the full stop and line break it ends with;
// "error N" when the system has none.
std::string WindowsErrorText(unsigned long code);

// The category of std::system_error for system error codes: its messages are the system's, and the
// network errors that the link tells apart (refused, unreachable, timed out) compare equal to their
// std::errc.
const std::error_category& WindowsErrorCategory() noexcept;

// A std::system_error for the code, with what failed.
std::system_error WindowsError(unsigned long code, const char* what);
