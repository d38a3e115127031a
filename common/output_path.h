#pragma once

#include "common/exception.h"

#include <filesystem>
#include <string>

// An output cannot go where it was asked to: what stands at its name is no regular file (a device, a named
// pipe, a socket, a folder) or is a descriptor a process holds open (/dev/stdout). Writing a new file in its
// place would destroy it, and the content would never reach whoever reads it.
class COutputPathError : public CException {
public:
    using CException::CException;
};

// The file that an output named path is to write: path itself when nothing or a regular file stands
// there; for a symbolic link, the file its links lead to, so that the file is replaced and the links stay.
// Throws COutputPathError naming path (and where its links lead) and what stands there otherwise.
std::filesystem::path ResolveOutputPath(const std::filesystem::path& path);

// What stands at a name, in words, for a type that is no regular file: "a folder", "a device", "a named
// pipe (FIFO)", "a socket"; "a special file" for the rest.
std::string FileKindText(std::filesystem::file_type type);
