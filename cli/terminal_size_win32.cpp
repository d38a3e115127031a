#include "cli/terminal_size.h"

#include <io.h>
#include <windows.h>

namespace {

// The C runtime's descriptor leads to the system's handle.
HANDLE SystemHandle(int descriptor) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

} // namespace

// The C runtime's isatty also says yes for the NUL device; only a console has a console mode.
bool IsTerminal(int descriptor) {
    DWORD mode = 0;
    const HANDLE handle = SystemHandle(descriptor);
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

std::optional<CTerminalSize> TerminalSize(int descriptor) {
    // A pipe or file has no screen buffer.
    const HANDLE handle = SystemHandle(descriptor);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(handle, &info)) {
        return std::nullopt;
    }
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0) {
        return std::nullopt;
    }
    return CTerminalSize{columns, rows};
}
