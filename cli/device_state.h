#pragma once

#include "common/firmware_version.h"
#include "link/device_target.h"
#include "loader/image_check_options.h"

#include <optional>
#include <string>
#include <string_view>

// What didfw says of a device around its update, the same for one device and for several at once.

// What a device holds after an update that failed before its erase.
inline constexpr std::string_view kUnchangedDevice = "Nothing was changed on the device.";

// Said before a link opens, as opening can wait (a connection up to its time-out): "Connecting to
// HOST:PORT…" or "Opening PORT…".
std::string OpeningLinkText(const CDeviceTarget& target);

// What a device erased by a load that then failed holds, and the command that gives it firmware again:
// updateCommand, with --allow-downgrade added for the embedded image when it was not given.
std::string ErasedDeviceState(std::string_view updateCommand, bool embeddedImage, bool allowDowngrade);

// The command that updates only this device with the image given (empty: the embedded one), checked as
// imageCheck says; program is the shell word that started didfw.
std::string SingleUpdateCommand(std::string_view program, const CDeviceTarget& target,
                                std::string_view imageFile, const CImageCheckOptions& imageCheck);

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
