#include "common/exception.h"
#include "common/utf8_path.h"
#include "common/wide_text_win32.h"
#include "common/windows_error_win32.h"
#include "packaging/patch_executable.h"
#include "packaging/windows_command_line.h"
#include "packaging/windows_handle_win32.h"

void StartPatchedUpdater(const std::filesystem::path& executable) {
    // The program is named on its own, so no search and no splitting decides which file runs; the command
    // line that the new instance reads is the quoted path and the switch. A short 8.3 name would need no
    // quotes, but volumes may have short names turned off, and then the path would split at its blanks.
    const std::string commandLine = QuoteWindowsArgument(Utf8FromPath(executable)) + " /DeleteOld";
    std::wstring wide = WideFromUtf8(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    if (!CreateProcessW(executable.c_str(), wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        const DWORD error = GetLastError();
        throw CException("Could not run new executable.\n" + Utf8FromPath(executable) + ": " +
                         WindowsErrorText(error));
    }
    const CWindowsHandle process(started.hProcess);
    const CWindowsHandle thread(started.hThread);
}
