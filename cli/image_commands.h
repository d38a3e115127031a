#pragma once

#include "cli/console.h"
#include "loader/image_check_options.h"

#include <filesystem>
#include <string>

// Checks an image file (or, with an empty name, the image embedded in the executable) the way the load
// with these options does before it sends anything, and describes it (with json as one JSON object on
// standard output). A failure is said on standard error, with json also as an error event on standard
// output. Returns an EExitCode.
int RunCheck(const std::string& imageFile, const std::filesystem::path& executable,
             const CImageCheckOptions& options, bool json, CConsole console);

// Describes what an updater executable carries (with json as one JSON object on standard output; errors
// stay text on standard error). Returns an EExitCode.
int RunInfo(const std::filesystem::path& executable, bool json, CConsole console);
