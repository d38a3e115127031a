#include "link/serial_port_permission.h"
#include "link/serial_port_posix.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kEntryBufferSize = 16384;

std::optional<std::string> UserName(uid_t user) {
    std::vector<char> buffer(kEntryBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

std::string GroupName(gid_t groupId) {
    std::vector<char> buffer(kEntryBufferSize);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(groupId, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::to_string(groupId);
    }
    return found->gr_name;
}

// The groups this process runs with: what counts for an open, fixed when the login began.
bool ProcessHasGroup(gid_t groupId) {
    if (::getegid() == groupId) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, groupId) != groups.begin() + got;
}

// The groups the user database gives the user now, which a new login would run with.
bool UserIsListedInGroup(const std::string& user, gid_t groupId) {
    std::vector<char> buffer(kEntryBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) == -1) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) == -1) {
            return false;
        }
    }
    return std::find(groups.begin(), groups.begin() + count, groupId) != groups.begin() + count;
}

} // namespace

std::optional<SSerialPortDenial> SerialPortDenial(const std::string& name) {
    const std::string path = SerialDevicePath(name);
    if (::access(path.c_str(), R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM)) {
        return std::nullopt;
    }
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return std::nullopt;
    }
    SSerialPortDenial denial;
    denial.path = path;
    denial.user = UserName(::getuid()).value_or("$USER");
    denial.owner = UserName(file.st_uid).value_or(std::to_string(file.st_uid));
    denial.group = GroupName(file.st_gid);
    denial.mode = static_cast<unsigned>(file.st_mode & 07777);
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    // A user already running with the group and still refused is kept out by something else (an access
    // control list, a security module): joining again would not help.
    denial.groupGrantsAccess = file.st_gid != 0 && (file.st_mode & kGroupReadWrite) == kGroupReadWrite &&
                               !ProcessHasGroup(file.st_gid);
    denial.joinedAfterLogin = denial.groupGrantsAccess && UserIsListedInGroup(denial.user, file.st_gid);
    return denial;
}
