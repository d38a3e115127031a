#include "cli/recovery_command.h"

#include "cli/command_line.h"
#include "link/link_kinds.h"

std::string TargetArguments(const CDeviceTarget& target) {
    const SLinkKind* kind = target.LinkKind();
    return "--" + std::string(kind == nullptr ? std::string_view(target.kind) : kind->word) + " " +
           ShellWord(target.address);
}

std::string SingleUpdateCommand(std::string_view program, const CDeviceTarget& target,
                                std::string_view imageFile, const CImageCheckOptions& imageCheck) {
    std::string command = std::string(program) + " update " + TargetArguments(target);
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

std::string RecoveryCommand(std::string_view updateCommand, bool embeddedImage, bool allowDowngrade) {
    std::string command(updateCommand);
    if (embeddedImage && !allowDowngrade) {
        command += " --allow-downgrade";
    }
    return command;
}
