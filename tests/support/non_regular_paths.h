#pragma once

// Things that stand at a path and are no regular file, made in a test's own folder: the outputs of a run
// must never be written over them. POSIX only.

#include "common/file_descriptor.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// One thing at a path and how to tell afterwards that it is still there, unchanged in kind.
struct SNonRegularPath {
    std::string name; // what the row is, for the test's messages
    std::filesystem::path path;
    std::filesystem::file_type type;           // what symlink_status reports for it
    std::filesystem::path linkTarget;          // for a symbolic link, where it points
    std::shared_ptr<CFileDescriptor> listener; // keeps a socket bound while the test runs
};

// In folder: a named pipe, a folder, a listening Unix socket, a link to /proc/self/fd/1 (as /dev/stdout is)
// and a link to the pipe; for root also a device node of its own (the null device's numbers, inside the
// folder, so that nothing of the system is at stake).
std::vector<SNonRegularPath> MakeNonRegularPaths(const std::filesystem::path& folder);

// True when what stands at the file's path is still of its kind (and a link still points where it did).
bool StillThere(const SNonRegularPath& file);
