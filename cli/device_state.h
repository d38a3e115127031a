#pragma once

#include "link/device_target.h"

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

// The command that updates only this device with the image given (empty: the embedded one); program is
// the shell word that started didfw.
std::string SingleUpdateCommand(std::string_view program, const CDeviceTarget& target,
                                std::string_view imageFile);
