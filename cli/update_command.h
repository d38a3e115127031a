#pragma once

#include "cli/console.h"
#include "common/firmware_version.h"
#include "link/device_target.h"
#include "loader/image_check_options.h"
#include "update/restart_confirmation.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

struct CUpdateOptions {
    CDeviceTarget target;
    std::string imageFile; // empty: the image embedded in the executable
    bool allowDowngrade = false;
    bool interactive = false;
    bool json = false;
    bool trace = false;
    bool quiet = false; // only errors and the result
    // After "CC": ask the restarted device its version, for at most confirmTimeout.
    bool confirm = true;
    std::chrono::milliseconds confirmTimeout = kDefaultConfirmationBound;
    // What the restarted device must answer after a load of imageFile (--expect-version); none: any
    // whole version. The embedded image's own version is expected of it.
    std::optional<FirmwareVersion> expectVersion;
    CImageCheckOptions imageCheck;
    // Leave a device alone that runs the image's version already (the embedded one's, or expectVersion).
    bool skipCurrent = false;
    // A dry run: ask the version and say what an update would do; nothing else is sent.
    bool check = false;
    // The command as the user gave it, quoted for a shell: what to run again after a failed load.
    std::string commandLine;
    // How didfw was started, as a shell word: for the commands the messages suggest.
    std::string program = "didfw";
};

// The update run without dialogs: the image, the warnings once, then the update of the device (the link,
// the downgrade check for the embedded image, the load, the confirmation after its restart). With check,
// only the version is asked and the verdict said: status 0 when the device answered. Returns an EExitCode.
int RunUpdate(const CUpdateOptions& options, const std::filesystem::path& executable, CConsole console);

// Reads the version of the firmware the device runs and prints it; with json, the events of an update's
// --json (notes, then device_version or error) instead; quiet leaves out the notes. Returns an EExitCode.
int RunVersion(const CDeviceTarget& target, bool trace, bool json, bool quiet, CConsole console);
