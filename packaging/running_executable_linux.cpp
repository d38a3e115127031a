/*
 * One function resolves the /proc/self/exe link, the other returns it unresolved.
 */
#include "packaging/resources.h"

std::filesystem::path RunningExecutablePath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::filesystem::path RunningExecutableFile() {
    return "/proc/self/exe";
}
