#pragma once

// Files for the updater's tests that need no window: images, and executables that carry resources.

#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// A short but complete S-record image cut from the sample firmware: its header, 20 records and its end.
inline std::string SmallImage() {
    std::ifstream sample(DIDFW_SAMPLE_IMAGE);
    std::string image;
    std::string line;
    for (int i = 0; i < 21 && std::getline(sample, line); ++i) {
        image += line + "\n";
    }
    return image + "S9034000BC\n";
}

inline std::vector<std::uint8_t> Encrypted(const std::string& plain) {
    std::istringstream source(plain, std::ios::binary);
    std::stringstream destination(std::ios::in | std::ios::out | std::ios::binary);
    EncryptFirmwareStream(source, destination);
    const std::string bytes = destination.str();
    return {bytes.begin(), bytes.end()};
}

// Writes a file that carries an embedded image and version text, as the updater's executable does.
// A missing image or version is left out.
inline void WriteResourceFile(const std::filesystem::path& path, const std::optional<std::string>& image,
                              const std::optional<std::string>& versionText) {
    WriteWholeFile(path, "not a program, only resources\n");
    CResourceTable table;
    if (image) {
        table[std::string(kFirmwareResource)] = Encrypted(*image);
    }
    if (versionText) {
        table[std::string(kFirmwareVersionResource)] = EncodeUtf16Le(*versionText);
    }
    if (!table.empty()) {
        WriteResources(path, table);
    }
}

inline constexpr char kPreparationStart[] = "To update the USB DALI Interface:\n";
inline constexpr char kDamageWarningStart[] = "The update process can damage a DALI Interface Device.\n";
// The end message of a load that the restarted device confirmed, running the sample's version 3.4.0.
inline constexpr char kLoadComplete[] = "Firmware load complete.\n\nThe device now runs firmware "
                                        "3.4.0.\n\nYou can now close this updater program.";
inline constexpr char kOpenHint[] =
    "\nIf opening the port has failed, check that\nKESTA Setup and KESTA Designer "
    "software\nare closed and the USB interface is connected\nto a powered DALI line.";
