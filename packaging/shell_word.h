#pragma once

#include <string>
#include <string_view>

// One word of a command line as this system's shell takes it back, for the commands that messages show
// (a recovery, a decryption): as it is when it holds only plain characters, otherwise quoted.
std::string ShellWord(std::string_view word);
