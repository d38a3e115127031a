#pragma once

#include "cli/console.h"

#include <filesystem>
#include <string>

// Encrypts FILE into FILE's name with ".enc". Returns an EExitCode.
int RunEncrypt(const std::string& file, CConsole console);
// Decrypts FILE into FILE's name with ".rec"; a result that is no image is written only when force is
// set. Returns an EExitCode.
int RunDecrypt(const std::string& file, bool force, CConsole console);
// Writes a copy of an updater executable that carries its own image and version. Returns an EExitCode.
int RunPatch(const std::filesystem::path& input, const std::string& imageFile, const std::string& versionText,
             const std::filesystem::path& output, CConsole console);
