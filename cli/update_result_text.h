#pragma once

#include "cli/event_output.h"
#include "link/device_target.h"
#include "update/device_update.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What didfw says about an update's end, the same for one device and for each device of a site.

// A link that did not open: its message, where to find the ports when a serial port does not exist, and
// the hint of the window.
std::string LinkFailureText(const CDeviceTarget& target, std::string_view error);

// Said when the confirmation begins: what is waited for, and for how long at most.
std::string ConfirmingText(std::chrono::milliseconds bound);

// What to do after an update that loaded the device but did not confirm it (EUpdateOutcome::NotConfirmed
// and OtherFirmware); program is the shell word that started didfw. Empty for other outcomes.
std::string NextStepText(const CUpdateResult& result, std::string_view program, const CDeviceTarget& target,
                         std::string_view recoveryCommand);

// Said at the start of a dry run (--check).
inline constexpr std::string_view kDryRunNote =
    "A dry run (--check): the device is only asked its version (\"gsetM\", \"gife\\r\"); nothing is loaded.";

// The result of a load whose confirmation was left out (--no-confirm).
inline constexpr std::string_view kDeliveredText =
    "Firmware load complete, not confirmed: the whole image and the end of the load (\"CC\") were delivered; "
    "the device was not asked afterwards which firmware it runs (--no-confirm).";

// The words "done" carries for a device that holds its image: "Firmware load complete. The device now runs
// firmware 3.4.0." when it was confirmed, kDeliveredText when the confirmation was left out, and
// AlreadyCurrentText when it was left alone.
std::string DoneText(const CUpdateResult& result);

// A device left alone as it runs the image's version already; dryRun: as a dry run says it.
std::string AlreadyCurrentText(const CUpdateResult& result, bool dryRun);

// What a dry run found that an update would do to the device (EUpdateOutcome::Checked or AlreadyCurrent):
// load image (whose version is expected, when known) over the version it runs, or refuse a downgrade.
std::string VerdictText(const CUpdateResult& result, std::string_view image,
                        const std::optional<FirmwareVersion>& expected);

// The kind of an error event for an update that did not succeed ("link", "device", "not_confirmed", ...).
std::string_view ErrorKind(const CUpdateResult& result);

// The exit status of a single update that ended so.
int UpdateExitStatus(const CUpdateResult& result);
