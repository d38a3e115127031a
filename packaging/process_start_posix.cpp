#include "common/exception.h"
#include "packaging/patch_executable.h"

#include <spawn.h>
#include <system_error>
#include <unistd.h>

void StartPatchedUpdater(const std::filesystem::path& executable) {
    // An argument vector and no shell: the path is passed as it is, whatever characters it holds.
    std::string path = executable.string();
    std::string deleteOld = "/DeleteOld";
    char* const arguments[] = {path.data(), deleteOld.data(), nullptr};
    pid_t child = 0;
    // glibc's posix_spawn reports an exec that fails as its result, so a missing or non-executable file
    // is seen here rather than by a child that quietly ends.
    if (const int error = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments, environ);
        error != 0) {
        throw CException("Could not run new executable.\n" + path + ": " +
                         std::generic_category().message(error));
    }
}
