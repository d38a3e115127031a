#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Text is UTF-8 inside the program, file names included. A path made straight from a std::string, or turned
// back with string(), takes the system's narrow encoding instead, which on Windows is the machine's code
// page: a name such as "café.s37" would turn into another file. These two convert through UTF-8 on every
// system.
std::filesystem::path PathFromUtf8(std::string_view name);
std::string Utf8FromPath(const std::filesystem::path& path);
