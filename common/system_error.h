#pragma once

#include <system_error>

// The reasons that messages give for a failed file or device operation, in the words of the system the
// program runs on.
//
// The standard library's file functions (std::filesystem, the file streams) report the C runtime's errno
// values. On Windows the C runtime made them from the system's own error code, and their messages are the
// C library's ("No such file or directory", "Permission denied") where a Windows user reads Windows' own
// ("The system cannot find the file specified", "The process cannot access the file because it is being
// used by another process"), in the language of the user's Windows.

// The system's own error for a reason: on Windows the code that the failed call left for this thread
// (GetLastError) when the errno value was made from it, else the system error nearest to the errno value;
// elsewhere the reason itself.
std::error_code SystemReason(const std::error_code& reason);

// Forgets the reason of an earlier failure, before a call whose failure LastSystemReason is to explain.
void ClearSystemReason() noexcept;

// Why the last call into the system failed (errno; on Windows GetLastError, or errno when only the C
// runtime failed), or fallback when that call left no reason.
std::error_code LastSystemReason(std::errc fallback = std::errc::io_error);
