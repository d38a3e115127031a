#pragma once

// The part of the output check that each system answers for itself; included only by output_path.cpp and
// the system's own file (output_path_linux.cpp, output_path_win32.cpp).

#include <filesystem>
#include <optional>
#include <string>

// The system's own reason to refuse an output at path, given what symlink_status says of it, as a
// description of what stands there ("an open file of a running process"): on Linux a link inside /proc,
// on Windows a device name (NUL, CON, COM1, \\.\...). Nothing when the system has none.
std::optional<std::string> SystemOutputRefusal(const std::filesystem::path& path,
                                               const std::filesystem::file_status& linkStatus);
