#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The system's package manager's record of the files it installed: dpkg's folder of one list of files per
// package on Debian (/var/lib/dpkg/info); empty on a system without one (Windows).
std::filesystem::path DefaultPackageDatabase();

// The package whose files include file (compared after following links), such as "didfwupdate" for
// /usr/bin/didfwupdate installed from its Debian package; nothing when no package in database holds it,
// when database is empty, or when it cannot be read.
std::optional<std::string>
InstallingPackage(const std::filesystem::path& file,
                  const std::filesystem::path& database = DefaultPackageDatabase());
