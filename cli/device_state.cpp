#include "cli/device_state.h"

#include "cli/command_line.h"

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
                                std::string_view imageFile) {
    std::string command = std::string(program) + " update " + (target.kind == "tcp" ? "--ip " : "--serial ") +
                          ShellWord(target.address);
    if (!imageFile.empty()) {
        command += " --image " + ShellWord(imageFile);
    }
    return command;
}
