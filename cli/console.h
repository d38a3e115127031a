#pragma once

#include <iosfwd>

// Where a didfw command reads its answers and writes its results and messages.
struct CConsole {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool terminal; // standard error is a terminal: draw a progress bar
};
