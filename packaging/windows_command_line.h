#pragma once

#include <string>
#include <string_view>

// One argument written so that Windows' splitting of a command line (CommandLineToArgvW and the C
// runtime's) gives it back unchanged: quoted when it is empty or holds a blank, a tab or a quote, with the
// backslashes before a quote doubled. Works on UTF-8 text.
std::string QuoteWindowsArgument(std::string_view argument);
