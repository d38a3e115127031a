#pragma once

#include "common/exception.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// An input that is not read: no such file, not readable, larger than its bound, or something that is not a
// file at all (a device, a named pipe, a folder), which may never end or never begin.
class CInputFileError : public CException {
public:
    using CException::CException;
};

// Reads the whole of a small input, at most limit bytes: a regular file, or standard input, named "-" or by
// a name of it (/dev/stdin). Throws CInputFileError, its message beginning with description and the name
// ("The targets file site.txt is larger than 1 MiB."), for anything else.
std::string ReadSmallInput(const std::filesystem::path& file, std::string_view description,
                           std::size_t limit);

// The path by which standard input is the same file as a named one, for comparing files; empty where the
// system has none.
std::filesystem::path StandardInputPath();
