#pragma once

#include "common/firmware_version.h"

#include <optional>
#include <string>
#include <string_view>

// The embedded firmware's version as its text gives it (nothing when the text is missing or no version)
// and the device's (nothing when its reply could not be read whole).
struct CDowngradeCheck {
    std::optional<std::string> embeddedText;
    std::optional<FirmwareVersion> embedded;
    std::optional<FirmwareVersion> device;

    // True when the load may put an older firmware on the device: it does, or either version is unknown.
    bool PossibleDowngrade() const;
    // Says why it may be a downgrade: "Firmware downgrade. The device runs 3.5.0, the embedded firmware is
    // 3.4.0."
    std::string Text() const;
    // The question to ask before loading anyway.
    std::string_view Question() const;
};
