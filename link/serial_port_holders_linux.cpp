#include "link/serial_port_posix.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <system_error>

std::vector<std::string> SerialPortHolders(const std::string& path) {
    struct stat port {};
    if (::stat(path.c_str(), &port) != 0 || !S_ISCHR(port.st_mode)) {
        return {};
    }
    // Every process's open files are links under /proc/PID/fd. Those of other users' processes cannot be
    // read without privileges: the list names the holders this user may see.
    std::vector<std::string> holders;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code ignored;
        for (const auto& descriptor : std::filesystem::directory_iterator(process.path() / "fd", ignored)) {
            struct stat file {};
            if (::stat(descriptor.path().c_str(), &file) == 0 && S_ISCHR(file.st_mode) &&
                file.st_rdev == port.st_rdev) {
                std::string name;
                std::getline(std::ifstream(process.path() / "comm"), name);
                holders.push_back(name.append(" (PID ").append(pid).append(")"));
                break;
            }
        }
    }
    return holders;
}
