#include "common/help_names.h"

const SHelpNames& HelpNames() noexcept {
    static constexpr SHelpNames kNames{
        .serialPort = "ttyUSB0",
        .serialPortForms = "a name such as ttyUSB0 (/dev/ttyUSB0) or a path",
        .switchValueExamples = "/ComPort:ttyUSB0",
        .fleetInterrupts =
            "  Ctrl-C (SIGINT, SIGTERM, SIGHUP) starts no further device, and the devices at work "
            "finish; a second one\n  stops the devices not yet erased, before their erase; no "
            "signal stops a device whose erase has begun.",
        .outputDevices = "a device, a pipe, /dev/stdout",
        .interruptedStatus =
            "interrupted by Ctrl-C (SIGINT) before the device was erased: its firmware is unchanged; 143 "
            "after\n"
            "     SIGTERM, 129 after SIGHUP. didfw then ends by the signal itself, as the shell reports it, "
            "so a "
            "script\n     that runs it stops too. From the erase on, these signals cannot stop a load: it "
            "finishes, and the\n     status is its result",
        .windowNotShown =
            "an error was reported before the window existed, or there is no display to show it on",
    };
    return kNames;
}
