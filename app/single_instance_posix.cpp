/*
 * Keeps a second updater from running by holding an flock on a per-user file. The kernel drops the
 * lock when its descriptor is closed, even after a crash, so a leftover file does no harm.
 */
#include "app/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

std::filesystem::path CSingleInstanceLock::DefaultPath() {
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDirectory != nullptr && runtimeDirectory[0] == '/') {
        return std::filesystem::path(runtimeDirectory) / "DIDFWUpdateMutex";
    }
    return "/tmp/DIDFWUpdateMutex-" + std::to_string(getuid());
}

CSingleInstanceLock::CSingleInstanceLock(std::filesystem::path path) : path_(std::move(path)) {}

CSingleInstanceLock::EResult CSingleInstanceLock::Acquire() {
    // /tmp is shared by every user: never follow a planted link, and keep the file private.
    CFileDescriptor file(RetryOnInterrupt([this] {
        return open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }));
    if (!file) {
        return EResult::Failed;
    }
    struct stat status {};
    // The checks use the open descriptor, so they apply to the very file that gets locked,
    // whatever happens to its name meanwhile.
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        return EResult::Failed;
    }
    // A second Acquire on an object that already holds the lock conflicts with its own descriptor
    // and gives AlreadyRunning.
    if (RetryOnInterrupt([&file] { return flock(file.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        return errno == EWOULDBLOCK ? EResult::AlreadyRunning : EResult::Failed;
    }
    lockFile_ = std::move(file);
    return EResult::Acquired;
}
