#pragma once

#include "cli/fleet_board.h"
#include "common/firmware_version.h"
#include "loader/image_error.h"
#include "loader/image_plan.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// Updates one device of a fleet on the calling thread, as a single update would: its own link, the
// version check for the embedded image, the load, the wait for the end command's delivery. Records every
// step and the result on the board, a failure's with what the device holds now (for an erased device the
// command that recovers it, started as program); never throws. Before the erase command leaves it gives up
// when the second interrupt has come; after it, nothing stops the load.
void UpdateFleetDevice(const CFleetImage& image, bool allowDowngrade, std::string_view program,
                       CFleetBoard& board, std::size_t device);
