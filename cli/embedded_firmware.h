#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The firmware image an updater executable carries, decrypted, and its version text.
struct CEmbeddedFirmware {
    std::optional<std::string> image;       // nothing when the executable carries no image
    std::optional<std::string> versionText; // nothing when it carries no version text
};

CEmbeddedFirmware ReadEmbeddedFirmware(const std::filesystem::path& executable);
