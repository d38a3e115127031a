/*
 * Asks the system about a descriptor through isatty and the window-size ioctl.
 */
#include "cli/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool IsTerminal(int descriptor) {
    return ::isatty(descriptor) == 1;
}

std::optional<CTerminalSize> TerminalSize(int descriptor) {
    winsize size{};
    // The call can succeed with zero sizes when none was set.
    if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        return std::nullopt;
    }
    return CTerminalSize{size.ws_col, size.ws_row};
}
