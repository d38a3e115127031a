#pragma once

#include "link/device_target.h"
#include "loader/image_check_options.h"

#include <string>
#include <string_view>

// The option that names the target on didfw's command line, and its address as the shell takes it back:
// "--ip 10.0.0.5:10001", "--serial ttyUSB0".
std::string TargetArguments(const CDeviceTarget& target);

// The command that updates only this device with the image given (empty: the embedded one), checked as
// imageCheck says; program is the shell word that started didfw.
std::string SingleUpdateCommand(std::string_view program, const CDeviceTarget& target,
                                std::string_view imageFile, const CImageCheckOptions& imageCheck = {});

// The command that gives an erased device firmware again: updateCommand, with --allow-downgrade added for
// the embedded image when it was not given. The load was already judged no downgrade, and an erased
// device may no longer report the version it ran, which would refuse the very load that recovers it.
std::string RecoveryCommand(std::string_view updateCommand, bool embeddedImage, bool allowDowngrade);
