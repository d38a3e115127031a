#include "cli/recovery_command.h"

#include "cli/command_line.h"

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

std::string RecoveryCommand(std::string_view updateCommand, bool embeddedImage, bool allowDowngrade) {
    std::string command(updateCommand);
    if (embeddedImage && !allowDowngrade) {
        command += " --allow-downgrade";
    }
    return command;
}
