#pragma once

#include "cli/console.h"
#include "link/device_target.h"
#include "loader/image_check_options.h"

#include <filesystem>
#include <string>
#include <vector>

// The most devices loaded at once: each holds a thread and a link for its whole load, and a site larger
// than this is better taken in batches that a technician can watch.
inline constexpr int kMaxFleetJobs = 64;

struct CFleetOptions {
    std::vector<CDeviceTarget> targets; // checked: none named twice
    std::string imageFile;              // empty: the image embedded in the executable
    bool allowDowngrade = false;
    CImageCheckOptions imageCheck;
    bool json = false;
    int jobs = 0;                  // at most this many at once; 0: all of them, up to kMaxFleetJobs
    std::string reportFile;        // empty: no report
    std::string program = "didfw"; // how didfw was started, as a shell word: for the command that recovers
                                   // an erased device
};

// Updates several devices at once: the image read and checked once, then every device on a thread of its
// own with its own link, the version check and the load of a single update. Reports on the console as it
// goes and with a summary at the end. Returns ExitSuccess only when every device was loaded,
// ExitSomeNotLoaded when some was not, another EExitCode when none could be started.
int RunFleetUpdate(const CFleetOptions& options, const std::filesystem::path& executable, CConsole console,
                   int terminalDescriptor);
