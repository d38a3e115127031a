#pragma once

#include "link/device_target.h"

#include <chrono>
#include <string>
#include <string_view>

// What the updater says of a device around its update, the same for one device and for several at once.

// What a device holds after an update that failed before its erase.
inline constexpr std::string_view kUnchangedDevice = "Nothing was changed on the device.";

// Said before a link opens, as opening can wait (a connection up to its time-out): "Connecting to
// HOST:PORT…" or "Opening PORT…".
std::string OpeningLinkText(const CDeviceTarget& target);

// What a device erased by a load that then failed holds, and how it gets firmware again: by
// recoveryCommand when there is one (a command line to run again), by the same update otherwise.
std::string ErasedDeviceState(std::string_view recoveryCommand);

// What a device that never said a byte since its link opened may mean (waited: how long its last reply was
// awaited): "Nothing answered on ttyS0 within 10 s: is this the interface's port?". Each front end adds
// where the right port or address is found.
std::string SilenceText(const CDeviceTarget& target, std::chrono::milliseconds waited);
