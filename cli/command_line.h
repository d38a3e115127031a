#pragma once

// ShellWord comes from packaging, as the window shows commands of its own too.
#include "packaging/shell_word.h"

#include <string>
#include <string_view>
#include <vector>

// The program's arguments in UTF-8, whatever form the system hands them over in (Windows gives the main
// function its arguments in the machine's code page; the wide command line holds them whole). On Windows
// the help switches of its own programs ("/?", "-?", "/help") come as "--help".
std::vector<std::string> ProgramArguments(int argc, char** argv);
