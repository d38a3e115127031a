#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Named resources carried by an executable: the encrypted firmware image, its version text and the
// program's own file version. How the file holds them is the business of the system's own implementation.
inline constexpr std::string_view kFirmwareResource = "FIRMWARE";
inline constexpr std::string_view kFirmwareVersionResource = "FIRMWAREVER"; // UTF-16LE, no terminator
inline constexpr std::string_view kFileVersionResource = "FileVersion";     // UTF-8 text

using CResourceTable = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

// All resources of an executable file; empty when it carries none or its table is damaged. A Windows
// executable (a PE file) is read on every system, from its resource section; Linux's executables carry a
// table of their own.
// Throws std::system_error only when the file itself cannot be read.
CResourceTable ReadResources(const std::filesystem::path& executable);

// One resource, or nothing when the file does not carry it (also when the file is missing or damaged).
std::optional<std::vector<std::uint8_t>> ReadResource(const std::filesystem::path& executable,
                                                      std::string_view name);

// Adds or replaces the given resources in the executable file, keeping every other one and the program
// itself. A Windows executable is written only on Windows, and there its FileVersion only as it is, and only
// when it carries FIRMWARE already (an updater): otherwise std::runtime_error says why.
// Throws std::system_error when the file cannot be written.
void WriteResources(const std::filesystem::path& executable, const CResourceTable& changes);

// Writes destination as a copy of source with the given resources added or replaced, and source's
// permission bits. The destination is replaced only when it is complete (it may be source itself).
// Throws std::system_error when source cannot be read or destination cannot be written.
void WriteResources(const std::filesystem::path& source, const CResourceTable& changes,
                    const std::filesystem::path& destination);

// The path of the running executable.
std::filesystem::path RunningExecutablePath();
// What stands for the running program's own resources in ReadResources and the functions built on it,
// also after its file has been moved or deleted: on Linux /proc/self/exe, the file the program runs from;
// on Windows a name that no file can have, answered from the program's loaded image.
std::filesystem::path RunningExecutableFile();

// The FileVersion text of an executable file; empty when it has none.
std::string GetFileVersionText(const std::filesystem::path& executable);
// The FileVersion text of the running executable.
std::string GetProgramVersion();
