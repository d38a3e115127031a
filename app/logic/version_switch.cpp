#include "app/logic/version_switch.h"

#include "packaging/embedded_firmware.h"
#include "packaging/resources.h"

#include <system_error>

bool AsksForVersion(const CSwitches& switches) {
    return switches.HasFlag("-version");
}

std::string VersionsText() {
    std::string embedded = "none";
    try {
        if (const auto text = ReadEmbeddedFirmware(RunningExecutableFile()).versionText) {
            embedded = *text;
        }
    } catch (const std::system_error&) {
        embedded = "unreadable";
    }
    const std::string program = GetProgramVersion();
    return "didfwupdate " + (program.empty() ? std::string("(unknown version)") : program) +
           "\nembedded firmware " + embedded + "\n";
}
