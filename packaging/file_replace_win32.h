#pragma once

// Writing a file beside its target and putting it in place in one step, for the atomic output files and
// the resource writer on Windows.

#include <filesystem>

// A name for a new file in the target's folder that no file has now (a hidden name with a random part).
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target);

// Puts the complete file at from in place of to, replacing a file of that name, in one rename that reaches
// the disk before it returns. Throws std::system_error when it cannot.
void MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes what the system holds of the file to disk. Throws std::system_error when it cannot.
void FlushToDisk(const std::filesystem::path& file);
