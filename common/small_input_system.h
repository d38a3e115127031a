#pragma once

// What each system answers for itself when a small input is read; included only by small_input.cpp and the
// system's own file (small_input_posix.cpp, small_input_win32.cpp).

#include <cstddef>
#include <filesystem>
#include <string>

// True when the named file is the one standard input reads (/dev/stdin, or a file given with "<").
bool IsStandardInput(const std::filesystem::path& file);

// Reads standard input to its end, or until it has given more than limit bytes; returns what came. Throws
// std::system_error when a read fails.
std::string ReadStandardInput(std::size_t limit);
