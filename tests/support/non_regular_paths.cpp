#include "support/non_regular_paths.h"

#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::vector<SNonRegularPath> MakeNonRegularPaths(const fs::path& folder) {
    std::vector<SNonRegularPath> files;
    const auto pipe = folder / "pipe";
    if (::mkfifo(pipe.c_str(), 0644) != 0) {
        throw std::runtime_error("mkfifo failed");
    }
    files.push_back({"a named pipe", pipe, fs::file_type::fifo, {}, nullptr});

    fs::create_directory(folder / "folder");
    files.push_back({"a folder", folder / "folder", fs::file_type::directory, {}, nullptr});

    const auto socketPath = folder / "socket";
    auto listener = std::make_shared<CFileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.native().size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long");
    }
    socketPath.native().copy(address.sun_path, sizeof address.sun_path - 1);
    if (!*listener || ::bind(listener->Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->Get(), 1) != 0) {
        throw std::runtime_error("could not bind a Unix socket");
    }
    files.push_back({"a socket", socketPath, fs::file_type::socket, {}, listener});

    fs::create_symlink("/proc/self/fd/1", folder / "stdout");
    files.push_back(
        {"a link to standard output", folder / "stdout", fs::file_type::symlink, "/proc/self/fd/1", nullptr});
    fs::create_symlink("pipe", folder / "to-pipe");
    files.push_back(
        {"a link to the named pipe", folder / "to-pipe", fs::file_type::symlink, "pipe", nullptr});

    if (::geteuid() == 0) {
        const auto node = folder / "null";
        if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
            files.push_back({"a device node", node, fs::file_type::character, {}, nullptr});
        }
    }
    return files;
}

bool StillThere(const SNonRegularPath& file) {
    std::error_code error;
    const auto status = fs::symlink_status(file.path, error);
    if (error || status.type() != file.type) {
        return false;
    }
    return file.type != fs::file_type::symlink || fs::read_symlink(file.path, error) == file.linkTarget;
}
