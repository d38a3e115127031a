#pragma once

#include "cli/fleet_board.h"
#include "common/firmware_version.h"
#include "loader/image_plan.h"
#include "update/restart_confirmation.h"

#include <chrono>
#include <cstddef>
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
    std::string program = "didfw"; // how didfw was started, as a shell word, for the commands suggested
};

// Updates one device of a fleet on the calling thread through the one update of a device (the link, the
// version check for the embedded image, the load, the confirmation after its restart). Records every step
// and the result on the board, a failure's with what the device holds now (for an erased device the
// command that recovers it); never throws. Before the erase command leaves it gives up when the second
// interrupt has come; after it, nothing stops the load.
void UpdateFleetDevice(const CFleetImage& image, const CFleetSettings& settings, CFleetBoard& board,
                       std::size_t device);
