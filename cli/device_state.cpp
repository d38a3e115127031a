#include "cli/device_state.h"

#include "cli/command_line.h"
#include "common/printable_text.h"
#include "common/update_messages.h"

namespace {

std::string VersionText(const FirmwareVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

} // namespace

std::string OpeningLinkText(const CDeviceTarget& target) {
    return (target.kind == "tcp" ? "Connecting to " : "Opening ") + target.Describe() + "\u2026";
}

std::string ErasedDeviceState(std::string_view updateCommand, bool embeddedImage, bool allowDowngrade) {
    // The load was already judged no downgrade, and an erased device may no longer report the version it
    // ran, which would refuse the very load that recovers it.
    std::string command(updateCommand);
    if (embeddedImage && !allowDowngrade) {
        command += " --allow-downgrade";
    }
    return "The device was erased, so it has no working firmware now. Run the same update again to "
           "recover it:\n  " +
           command;
}

std::string SingleUpdateCommand(std::string_view program, const CDeviceTarget& target,
                                std::string_view imageFile, const CImageCheckOptions& imageCheck) {
    std::string command = std::string(program) + " update " + (target.kind == "tcp" ? "--ip " : "--serial ") +
                          ShellWord(target.address);
    if (!imageFile.empty()) {
        command += " --image " + ShellWord(imageFile);
    }
    // The image passed the check only with these; without them the recovery would be refused.
    if (imageCheck.truncateAddresses) {
        command += " --truncate-addresses";
    }
    if (imageCheck.ignoreChecksums) {
        command += " --ignore-checksums";
    }
    return command;
}

bool CDowngradeCheck::PossibleDowngrade() const {
    return !embedded || !device || IsFirmwareDowngrade(*embedded, *device);
}

std::string CDowngradeCheck::Text() const {
    using namespace UpdateMessages;
    std::string text(kDowngradeTitle);
    if (embedded && device) {
        return text + " The device runs " + VersionText(*device) + ", the embedded firmware is " +
               VersionText(*embedded) + ".";
    }
    if (!device) {
        text += " " + std::string(kVersionUnreadable);
    }
    if (!embedded) {
        // The text comes from the executable file, which may be anyone's.
        text += embeddedText ? " The embedded firmware's version text \"" + PrintableText(*embeddedText) +
                                   "\" is not a version (three numbers from 0 to 255, such as 3.4.0)"
                             : " The embedded firmware carries no version text";
        text += device ? ", so it may be older than the device's " + VersionText(*device) + "."
                       : ", so it may be older than the firmware the device runs.";
    } else {
        text += " The embedded firmware " + VersionText(*embedded) + " may be older than the one it runs.";
    }
    return text;
}

std::string_view CDowngradeCheck::Question() const {
    using namespace UpdateMessages;
    if (!embedded) {
        return kUnknownEmbeddedVersionQuestion;
    }
    return device ? kDowngradeQuestion : kUnknownVersionQuestion;
}
