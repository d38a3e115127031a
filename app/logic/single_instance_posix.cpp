#include "app/logic/single_instance.h"
#include "common/file_descriptor.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// A folder only this user can change: its own, writable by nobody else, and no symbolic link (lstat).
bool IsPrivateFolder(const char* folder) {
    struct stat status {};
    return ::lstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::geteuid());
        entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        return entry->pw_dir;
    }
    return {};
}

std::string HostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    std::string text(name.data());
    // A host name holds no '/', but the name becomes part of a file name: keep it one.
    for (char& character : text) {
        if (character == '/') {
            character = '_';
        }
    }
    return text;
}

std::string Describe(const std::filesystem::path& folder) {
    return "The folder " + folder.string() + " for the instance lock";
}

// Opens the lock's folder, making it (mode 0700) when it is missing, and checks that it is private. Sets
// problem and returns no descriptor when it cannot be used.
CFileDescriptor OpenPrivateFolder(const std::filesystem::path& folder, std::string& problem) {
    const auto open = [&folder] {
        return CFileDescriptor(RetryOnInterrupt(
            [&folder] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    };
    CFileDescriptor directory = open();
    if (!directory && errno == ENOENT) {
        std::error_code ignored;
        std::filesystem::create_directories(folder.parent_path(), ignored);
        if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            problem = Describe(folder) + " cannot be made: " + std::strerror(errno) + ".";
            return {};
        }
        directory = open();
    }
    if (!directory) {
        const int error = errno;
        struct stat status {};
        if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            problem = Describe(folder) + " is a symbolic link.";
        } else if (error == ENOTDIR) {
            problem = Describe(folder) + " is not a folder.";
        } else {
            problem = Describe(folder) + " cannot be opened: " + std::strerror(error) + ".";
        }
        return {};
    }
    struct stat status {};
    if (::fstat(directory.Get(), &status) != 0) {
        problem = Describe(folder) + " cannot be examined: " + std::strerror(errno) + ".";
        return {};
    }
    if (status.st_uid != ::geteuid()) {
        problem = Describe(folder) + " belongs to another user.";
        return {};
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        problem = Describe(folder) + " can be written by other users (mode " + mode + ").";
        return {};
    }
    return directory;
}

} // namespace

// The lock is an flock on the open lock file: the system drops it when the descriptor closes, also when
// the process ends in any way.
class CSingleInstanceLock::CHeld {
public:
    explicit CHeld(CFileDescriptor file) : file_(std::move(file)) {}

private:
    CFileDescriptor file_;
};

// DIDFWUpdateMutex in $XDG_RUNTIME_DIR when that is a private folder of this user; otherwise
// DIDFWUpdateMutex-HOST in the folder didfwupdate of the user's cache ($XDG_CACHE_HOME, or ~/.cache).
std::filesystem::path CSingleInstanceLock::DefaultPath() {
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/' && IsPrivateFolder(runtimeDirectory)) {
        return std::filesystem::path(runtimeDirectory) / "DIDFWUpdateMutex";
    }
    std::filesystem::path cache;
    if (const char* cacheHome = std::getenv("XDG_CACHE_HOME"); cacheHome != nullptr && cacheHome[0] == '/') {
        cache = cacheHome;
    } else if (const std::filesystem::path home = HomeFolder(); !home.empty()) {
        cache = home / ".cache";
    } else {
        return {};
    }
    // A home folder may be shared by several machines: the host name keeps their sessions apart.
    return cache / "didfwupdate" / ("DIDFWUpdateMutex-" + HostName());
}

CSingleInstanceLock::CSingleInstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

CSingleInstanceLock::~CSingleInstanceLock() = default;
CSingleInstanceLock::CSingleInstanceLock(CSingleInstanceLock&&) noexcept = default;
CSingleInstanceLock& CSingleInstanceLock::operator=(CSingleInstanceLock&&) noexcept = default;

void CSingleInstanceLock::Release() noexcept {
    held_.reset();
}

CSingleInstanceLock::EResult CSingleInstanceLock::Acquire() {
    folderProblem_.clear();
    if (path_.empty()) {
        folderProblem_ = "This user has no home folder in which to keep the instance lock.";
        return EResult::Failed;
    }
    const CFileDescriptor folder = OpenPrivateFolder(path_.parent_path(), folderProblem_);
    if (!folder) {
        return EResult::Failed;
    }
    // Opened inside the checked folder, never through a link.
    CFileDescriptor file(RetryOnInterrupt([&] {
        return ::openat(folder.Get(), path_.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
    }));
    if (!file) {
        return EResult::Failed;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        return EResult::Failed;
    }
    if (RetryOnInterrupt([&file] { return ::flock(file.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        return errno == EWOULDBLOCK ? EResult::AlreadyRunning : EResult::Failed;
    }
    held_ = std::make_unique<CHeld>(std::move(file));
    return EResult::Acquired;
}
