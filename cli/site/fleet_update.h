#pragma once

#include "cli/console.h"
#include "cli/site/fleet_rollout.h"
#include "cli/site/fleet_targets.h"
#include "common/firmware_version.h"
#include "link/device_target.h"
#include "loader/image_check_options.h"
#include "update/restart_confirmation.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The most devices loaded at once: each holds a thread and a link for its whole load, and a site larger
// than this is better taken in batches that a technician can watch.
inline constexpr int kMaxFleetJobs = 64;

struct CFleetOptions {
    std::vector<CSiteTarget> targets; // checked: none named twice
    std::string imageFile;            // empty: the image embedded in the executable
    bool allowDowngrade = false;
    bool confirm = true; // ask each restarted device its version, for at most confirmTimeout
    std::chrono::milliseconds confirmTimeout = kDefaultConfirmationBound;
    std::optional<FirmwareVersion> expectVersion; // of each device after a load of imageFile
    CImageCheckOptions imageCheck;
    bool json = false;
    int jobs = 0;           // at most this many at once; 0: all of them, up to kMaxFleetJobs
    std::string reportFile; // empty: no report
    std::size_t canary = 0; // the first this many targets alone first; 0: no canary group
    std::optional<CFailureThreshold> maxFailures;
    bool skipCurrent = false; // leave alone a device that runs the expected version already
    bool check = false;       // a dry run
    std::string retryFrom;    // the report whose devices are retried, for the report's options
    std::string targetsFile;  // for the report's options
    std::string logDir;       // empty: no logs
    // Ask once before the first device is touched (a terminal, and no --yes); devicesListed: the user
    // has seen the list already (the discovery's units alone).
    bool ask = false;
    bool devicesListed = false;
    std::string program = "didfw"; // how didfw was started, as a shell word: for the command that recovers
                                   // an erased device
};

// Updates several devices at once: the image read and checked once, then every device on a thread of its
// own with its own link and the update of a single device, paced by the canary group and the failure
// threshold. Reports on the console as it goes and with a summary at the end. Returns ExitSuccess only when
// every device was loaded (and confirmed, unless the confirmation is left out) or left alone as already
// current, or in a dry run when every device answered; ExitSomeNotLoaded when some was not, another
// EExitCode when none could be started.
int RunFleetUpdate(const CFleetOptions& options, const std::filesystem::path& executable, CConsole console,
                   int terminalDescriptor);
