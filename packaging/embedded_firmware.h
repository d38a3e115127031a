#pragma once

#include "packaging/resources.h"

#include <filesystem>
#include <optional>
#include <string>

// The firmware image an updater executable carries, decrypted, and its version text.
struct CEmbeddedFirmware {
    std::optional<std::string> image;       // nothing when the executable carries no image
    std::optional<std::string> versionText; // nothing when it carries no version text
};

// Reads the image and its version from one reading of the executable file, so that both come from the
// same file even when it is replaced meanwhile. For the running program pass RunningExecutableFile().
// Throws std::system_error when the file cannot be read.
CEmbeddedFirmware ReadEmbeddedFirmware(const std::filesystem::path& executable);

// The image and its version from resources read before.
CEmbeddedFirmware EmbeddedFirmwareOf(const CResourceTable& resources);
