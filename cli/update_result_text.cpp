#include "cli/update_result_text.h"

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/recovery_command.h"
#include "common/firmware_version.h"
#include "common/update_messages.h"
#include "link/link_kinds.h"
#include "update/device_state.h"

#include <filesystem>
#include <system_error>

namespace {

// For an address that names nothing here (a serial port that does not exist), where to find those that do.
std::string AbsentAddressHint(const CDeviceTarget& target) {
    const SLinkKind* kind = target.LinkKind();
    return kind == nullptr ? std::string() : kind->absentHint(target.address);
}

// The command that asks the device its version.
std::string VersionCommand(std::string_view program, const CDeviceTarget& target) {
    return std::string(program) + " version " + TargetArguments(target);
}

} // namespace

std::string SilenceHint(const CDeviceTarget& target, std::chrono::milliseconds waited) {
    std::string hint = SilenceText(target, waited);
    if (const SLinkKind* kind = target.LinkKind()) {
        hint += " " + std::string(kind->commandLineFinder);
    }
    return hint;
}

std::string DeviceFailureText(const CUpdateResult& result, const CDeviceTarget& target) {
    if (!result.unheardFor) {
        return result.error;
    }
    return result.error + "\n" + SilenceHint(target, *result.unheardFor);
}

std::string LinkFailureText(const CDeviceTarget& target, std::string_view error) {
    return std::string(error) + AbsentAddressHint(target) + std::string(target.OpenFailedHint());
}

std::string ConfirmingText(std::chrono::milliseconds bound) {
    return "The end of the load was delivered; waiting for the device to restart and report the firmware it "
           "runs (at most " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " s)\u2026";
}

std::string NextStepText(const CUpdateResult& result, std::string_view program, const CDeviceTarget& target,
                         std::string_view recoveryCommand) {
    const std::string check = "`" + VersionCommand(program, target) + "`";
    if (result.outcome == EUpdateOutcome::NotConfirmed) {
        return "It may need a power cycle (switched off and on) to start it; " + check +
               " tells which firmware it runs then.";
    }
    if (result.outcome == EUpdateOutcome::OtherFirmware && result.versionAfter) {
        return "Switch the device off and on and check it with " + check + "; if it still runs " +
               FirmwareVersionText(*result.versionAfter) + ", run the same update again:\n  " +
               std::string(recoveryCommand);
    }
    return {};
}

std::string DoneText(const CUpdateResult& result) {
    if (result.outcome == EUpdateOutcome::Confirmed && result.versionAfter) {
        return "Firmware load complete. " + ConfirmedText(*result.versionAfter);
    }
    if (result.outcome == EUpdateOutcome::AlreadyCurrent) {
        return AlreadyCurrentText(result, false);
    }
    return std::string(kDeliveredText);
}

std::string AlreadyCurrentText(const CUpdateResult& result, bool dryRun) {
    const std::string version = result.versionBefore ? FirmwareVersionText(*result.versionBefore) : "?";
    return dryRun ? "The device already runs firmware " + version +
                        ": an update with --skip-current leaves it alone."
                  : "The device already runs firmware " + version +
                        ", the version of the image; nothing was loaded (--skip-current).";
}

std::string VerdictText(const CUpdateResult& result, std::string_view image,
                        const std::optional<FirmwareVersion>& expected) {
    if (result.outcome == EUpdateOutcome::AlreadyCurrent) {
        return AlreadyCurrentText(result, true);
    }
    if (result.verdict == EUpdateVerdict::RefuseDowngrade) {
        return result.error;
    }
    std::string text = "An update would load " + std::string(image);
    if (expected) {
        text += " (" + FirmwareVersionText(*expected) + ")";
    }
    if (!result.versionBefore) {
        text += " over a firmware whose version did not read whole";
    } else {
        text += " over firmware " + FirmwareVersionText(*result.versionBefore);
    }
    if (result.verdict == EUpdateVerdict::LoadDowngrade) {
        return text + ": a downgrade, which --allow-downgrade allows.";
    }
    if (expected && result.versionBefore == expected) {
        return text + ", which it runs already (--skip-current would leave it alone).";
    }
    return text + ".";
}

std::string_view ErrorKind(const CUpdateResult& result) {
    switch (result.outcome) {
    case EUpdateOutcome::Confirmed:
    case EUpdateOutcome::Delivered:
    case EUpdateOutcome::AlreadyCurrent:
    case EUpdateOutcome::Checked:
        return {};
    case EUpdateOutcome::NotConfirmed:
        return "not_confirmed";
    case EUpdateOutcome::OtherFirmware:
        return "other_firmware";
    case EUpdateOutcome::RefusedDowngrade:
        return "downgrade";
    case EUpdateOutcome::Stopped:
        return "interrupted";
    case EUpdateOutcome::Failed:
        break;
    }
    switch (result.failure) {
    case EUpdateFailure::Link:
        return "link";
    case EUpdateFailure::LinkAddress:
        return "usage";
    case EUpdateFailure::Image:
        return "image";
    case EUpdateFailure::Device:
    case EUpdateFailure::None:
        break;
    }
    return "device";
}

int UpdateExitStatus(const CUpdateResult& result) {
    switch (result.outcome) {
    case EUpdateOutcome::Confirmed:
    case EUpdateOutcome::Delivered:
    case EUpdateOutcome::AlreadyCurrent:
    case EUpdateOutcome::Checked:
        return ExitSuccess;
    case EUpdateOutcome::NotConfirmed:
        return ExitNotConfirmed;
    case EUpdateOutcome::OtherFirmware:
        return ExitOtherFirmware;
    case EUpdateOutcome::RefusedDowngrade:
        return ExitDowngradeRefused;
    case EUpdateOutcome::Stopped:
        return ExitDeviceFailed;
    case EUpdateOutcome::Failed:
        break;
    }
    switch (result.failure) {
    case EUpdateFailure::Link:
        return ExitLinkNotOpened;
    case EUpdateFailure::LinkAddress:
        return ExitUsage;
    case EUpdateFailure::Image:
        return ExitBadImage;
    case EUpdateFailure::Device:
    case EUpdateFailure::None:
        break;
    }
    return ExitDeviceFailed;
}
