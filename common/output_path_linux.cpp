#include "common/output_path_system.h"

std::optional<std::string> SystemOutputRefusal(const std::filesystem::path& path,
                                               const std::filesystem::file_status& linkStatus) {
    if (!std::filesystem::is_symlink(linkStatus)) {
        return std::nullopt;
    }
    // The links in /proc (/proc/self/fd/1, which /dev/stdout names) stand for a descriptor a process holds
    // open: a pipe, a terminal, or a file the shell opened for it. A file renamed over that name would
    // reach none of them, so such a name is no place for an output.
    std::error_code error;
    const auto parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string folder = std::filesystem::canonical(parent, error).string();
    if (!error && (folder == "/proc" || folder.starts_with("/proc/"))) {
        return "an open file of a running process (such as its standard output)";
    }
    return std::nullopt;
}
