#pragma once

#include "cli/site/fleet_board.h"
#include "common/firmware_version.h"
#include "loader/image_plan.h"
#include "update/restart_confirmation.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

// The image of a fleet update, read, decrypted and checked once and then only read by every device's
// thread.
struct CFleetImage {
    CImagePlan plan;
    std::string name;      // as the messages name it
    bool embedded = false; // the embedded image: each device's version is checked
    std::optional<std::string> embeddedVersionText;
    std::optional<FirmwareVersion> embeddedVersion; // nothing when its text is missing or no version
    CImageCheckOptions imageCheck;                  // how the plan was checked
};

// What every device of a fleet update is given.
struct CFleetSettings {
    bool allowDowngrade = false;
    bool confirm = true;
    std::chrono::milliseconds confirmTimeout = kDefaultConfirmationBound;
    // What each restarted device must answer after a load of an image file; none: any whole version.
    std::optional<FirmwareVersion> expectVersion;
    bool skipCurrent = false;      // leave alone a device that runs the version expected already
    bool check = false;            // a dry run: the version only, and what an update would do
    std::string program = "didfw"; // how didfw was started, as a shell word, for the commands suggested
    // The options of this run that an update of one device takes as well, as shell words after the target
    // and the image ("--allow-downgrade --skip-current"): for the command that runs a device not started.
    std::string deviceOptions;
    std::filesystem::path logFolder; // --log-dir; empty: no logs
};

// The command that updates this one device as the site run would have: program, the target, the image
// and settings.deviceOptions.
std::string DeviceCommand(const CFleetImage& image, const CFleetSettings& settings,
                          const CDeviceTarget& target);

// Updates one device of a fleet on the calling thread through the one update of a device (the link, the
// version check for the embedded image, the load, the confirmation after its restart). Records every step
// and the result on the board, a failure's with what the device holds now (for an erased device the
// command that recovers it); never throws. Before the erase command leaves it gives up when the second
// interrupt has come; after it, nothing stops the load.
void UpdateFleetDevice(const CFleetImage& image, const CFleetSettings& settings, CFleetBoard& board,
                       std::size_t device);

// Records a device that is not started, for the reason given (kind as the JSON events name it), in its
// log too.
void LeaveFleetDeviceUnstarted(const CFleetSettings& settings, CFleetBoard& board, std::size_t device,
                               std::string kind, std::string message);
