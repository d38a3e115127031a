#pragma once

#include <optional>

struct CTerminalSize {
    int columns = 80;
    int rows = 24;
};

// Whether the descriptor is a terminal (on Windows: a console), where the progress bar redraws itself.
bool IsTerminal(int descriptor);

// The size of the terminal on a descriptor; nothing when it is no terminal or does not say.
std::optional<CTerminalSize> TerminalSize(int descriptor);
