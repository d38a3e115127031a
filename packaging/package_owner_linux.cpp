#include "packaging/package_owner.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

fs::path DefaultPackageDatabase() {
    return "/var/lib/dpkg/info";
}

std::optional<std::string> InstallingPackage(const fs::path& file, const fs::path& database) {
    if (database.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path target = fs::weakly_canonical(file, error);
    if (error) {
        return std::nullopt;
    }
    const std::string name = target.filename().string();
    // dpkg keeps a file PACKAGE.list (PACKAGE:ARCH.list for a library of several architectures) of the
    // paths it installed, one a line, as the package names them (/bin/x where /bin is a link to /usr/bin).
    for (const auto& entry : fs::directory_iterator(database, error)) {
        if (entry.path().extension() != ".list") {
            continue;
        }
        std::ifstream list(entry.path());
        for (std::string line; std::getline(list, line);) {
            if (!line.ends_with("/" + name)) {
                continue;
            }
            std::error_code ignored;
            if (fs::weakly_canonical(line, ignored) == target && !ignored) {
                const std::string package = entry.path().stem().string();
                return package.substr(0, package.find(':'));
            }
        }
    }
    return std::nullopt;
}
