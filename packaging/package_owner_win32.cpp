#include "packaging/package_owner.h"

// An updater on Windows is a file of its user's, copied where the user put it.
std::filesystem::path DefaultPackageDatabase() {
    return {};
}

std::optional<std::string> InstallingPackage(const std::filesystem::path& /*file*/,
                                             const std::filesystem::path& /*database*/) {
    return std::nullopt;
}
