#pragma once

#include "packaging/executable_file.h"
#include "packaging/resources.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Windows executables (PE files) carry the updater's resources in their resource section: FIRMWARE and
// FIRMWAREVER as RCDATA named resources, the program version as the FileVersion text of the version
// resource. This reads them from a file's bytes on any system, for a look at a Windows updater from Linux
// as well as from Windows. The bytes are treated as hostile: every offset and size is checked against the
// bytes at hand, and a damaged part reads as a resource that is not there.

// True when the bytes begin as a PE file does ("MZ"); whether the rest is whole is for ParsePeResources.
bool BeginsAsPeFile(std::span<const std::uint8_t> start);

// The RCDATA resources that have names, by name (the neutral language, else the lowest language
// number), and kFileVersionResource with the version resource's FileVersion text in UTF-8. Empty when the
// bytes are no PE file or carry none of these.
CResourceTable ParsePeResources(std::span<const std::uint8_t> file);

// Every resource of one type (a number: 3 for icons, 14 for icon groups, 24 for manifests), by its name
// or, for a numbered one, "#" and its number ("#1"); the data of the neutral language, else of the lowest
// language number. Empty when the bytes are no PE file or carry none of the type.
CResourceTable ParsePeResourcesOfType(std::span<const std::uint8_t> file, std::uint32_t type);

// The FileVersion text of a version resource's bytes (a VS_VERSIONINFO block); nothing when it has none.
std::optional<std::string> ParseFileVersionText(std::span<const std::uint8_t> versionResource);

// Any text of a version resource's string table ("FileDescription", "OriginalFilename"), in UTF-8; nothing
// when it has none of that key.
std::optional<std::string> ParseVersionText(std::span<const std::uint8_t> versionResource,
                                            std::u16string_view key);

// The resources of a PE file (ParsePeResources), or nothing when the file does not begin as a PE file.
// A PE file larger than 256 MiB, far larger than any updater, reads as one without resources.
// Throws std::system_error when the file cannot be read.
std::optional<CResourceTable> ReadPeFileResources(const std::filesystem::path& file);

// The same, checked whole: a file cut short, one whose PE headers or resource directory are damaged, and
// one larger than 256 MiB give their problem. Throws std::system_error when the file cannot be read.
CCheckedResources ReadPeExecutable(const std::filesystem::path& file);
