#pragma once

#include <string>
#include <string_view>
#include <vector>

// The program's arguments in UTF-8, whatever form the system hands them over in (Windows gives the main
// function its arguments in the machine's code page; the wide command line holds them whole). On Windows
// the help switches of its own programs ("/?", "-?", "/help") come as "--help".
std::vector<std::string> ProgramArguments(int argc, char** argv);

// One word of a command line as this system's shell takes it back, for the recovery commands the messages
// show: as it is when it holds only plain characters, otherwise quoted.
std::string ShellWord(std::string_view word);
