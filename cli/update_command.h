#pragma once

#include "cli/console.h"
#include "link/device_target.h"
#include "loader/image_check_options.h"

#include <filesystem>
#include <iosfwd>
#include <string>

struct CUpdateOptions {
    CDeviceTarget target;
    std::string imageFile; // empty: the image embedded in the executable
    bool allowDowngrade = false;
    bool interactive = false;
    bool json = false;
    bool trace = false;
    bool quiet = false; // only errors and the result
    CImageCheckOptions imageCheck;
    // The command as the user gave it, quoted for a shell: what to run again after a failed load.
    std::string commandLine;
};

// The update run without dialogs: the warnings once, the image, the link, the downgrade check for the
// embedded image, the load. Returns an EExitCode.
int RunUpdate(const CUpdateOptions& options, const std::filesystem::path& executable, CConsole console);

// Reads the version of the firmware the device runs and prints it; with json, the events of an update's
// --json (notes, then device_version or error) instead; quiet leaves out the notes. Returns an EExitCode.
int RunVersion(const CDeviceTarget& target, bool trace, bool json, bool quiet, CConsole console);
