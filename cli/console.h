#pragma once

#include <iosfwd>

// Where a didfw command reads its answers and writes its results and messages.
struct CConsole {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool terminal; // standard error is a terminal: draw a progress bar
    // Standard input and standard error are both terminals: someone there reads a question and answers it.
    // Without them nothing is asked, and no question is printed.
    bool canAsk = false;
};
