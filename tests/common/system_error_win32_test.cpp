// The reasons of failures in Windows' own words: the C runtime's errno values of the standard library's file
// functions become the system error they were made from.

#include "common/system_error.h"
#include "common/windows_error_win32.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <windows.h>

namespace {

std::error_code Errno(int value) {
    return {value, std::generic_category()};
}

TEST(SystemReasonOnWindows, AnErrnoValueBecomesTheSystemErrorItWasMadeFrom) {
    struct TRow {
        const char* what;
        DWORD lastError; // what the failed call left for the thread
        int errnoValue;
        DWORD expected;
    };
    const TRow rows[] = {
        {"a missing file", ERROR_FILE_NOT_FOUND, ENOENT, ERROR_FILE_NOT_FOUND},
        {"a missing folder", ERROR_PATH_NOT_FOUND, ENOENT, ERROR_PATH_NOT_FOUND},
        {"a file in use", ERROR_SHARING_VIOLATION, EACCES, ERROR_SHARING_VIOLATION},
        {"no access", ERROR_ACCESS_DENIED, EACCES, ERROR_ACCESS_DENIED},
        {"a full disk", ERROR_DISK_FULL, ENOSPC, ERROR_DISK_FULL},
        // An older error of another kind is not the call's: the errno value's own system error stands.
        {"an unrelated older error", ERROR_SHARING_VIOLATION, ENOENT, ERROR_FILE_NOT_FOUND},
        {"no error left", ERROR_SUCCESS, EACCES, ERROR_ACCESS_DENIED},
    };
    for (const TRow& row : rows) {
        SetLastError(row.lastError);
        const std::error_code reason = SystemReason(Errno(row.errnoValue));
        EXPECT_EQ(reason.category(), WindowsErrorCategory()) << row.what;
        EXPECT_EQ(reason.value(), static_cast<int>(row.expected)) << row.what;
        // It still compares equal to what it stands for.
        EXPECT_EQ(reason, std::error_condition(row.errnoValue, std::generic_category())) << row.what;
    }
}

TEST(SystemReasonOnWindows, TheMessageIsTheSystemsOwnAndNeverTheCLibrarys) {
    for (const auto& [errnoValue, cLibraryText] :
         {std::pair{ENOENT, "No such file or directory"}, std::pair{EACCES, "Permission denied"},
          std::pair{ENOTSUP, "Unknown error"}, std::pair{ENOSPC, "No space left on device"}}) {
        SetLastError(ERROR_SUCCESS);
        const std::string message = SystemReason(Errno(errnoValue)).message();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find(cLibraryText), std::string::npos) << message;
    }
    // The standard library's own category of system codes has words of its own.
    EXPECT_EQ(SystemReason({ERROR_PATH_NOT_FOUND, std::system_category()}).message(),
              WindowsErrorText(ERROR_PATH_NOT_FOUND));
}

TEST(SystemReasonOnWindows, TheLastReasonIsTheFailedOpensOwn) {
    ClearSystemReason();
    std::ifstream missing("Z:\\no such folder of didfw\\image.s37");
    ASSERT_FALSE(missing.is_open());
    EXPECT_EQ(LastSystemReason().value(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(LastSystemReason(), std::errc::no_such_file_or_directory);
    // Nothing failed since: the fallback.
    ClearSystemReason();
    EXPECT_EQ(LastSystemReason(std::errc::io_error), std::errc::io_error);
}

} // namespace
