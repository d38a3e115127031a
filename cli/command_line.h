#pragma once

#include <string>
#include <vector>

// The program's arguments in UTF-8, whatever form the system hands them over in (Windows gives the main
// function its arguments in the machine's code page; the wide command line holds them whole).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The command line as a user would type it again in this system's shell, for the recovery command a
// message shows.
std::string RetypedCommandLine(const std::vector<std::string>& arguments);
