#include "common/help_names.h"

const SHelpNames& HelpNames() noexcept {
    static constexpr SHelpNames kNames{
        .serialPort = "ttyUSB0",
        .serialPortForms = "a name such as ttyUSB0 (/dev/ttyUSB0) or a path",
        .switchValueExamples = "/ComPort:ttyUSB0",
        .fleetInterrupts =
            "  Ctrl-C (SIGINT, SIGTERM, SIGHUP) starts no further device, and the devices at work finish; a "
            "second\n  one stops the devices not yet erased, before their erase, and ends the confirmations "
            "that "
            "still wait;\n  no signal stops a device whose erase has begun.",
        .interruptedStatus =
            "interrupted by Ctrl-C before the device was erased: its firmware is unchanged (143: "
            "SIGTERM, 129: SIGHUP)",
        .interruptedReadOnly = "interrupted by Ctrl-C (143: SIGTERM, 129: SIGHUP)",
        .signalsHelp =
            "Signals:\n  Ctrl-C (SIGINT), SIGTERM and SIGHUP end didfw by the signal itself until a "
            "device is erased, as the\n  shell reports it, so that a script that runs didfw stops "
            "too. From the erase on they cannot stop a\n  load: it finishes, and the status is its "
            "result.",
        .windowNotShown =
            "an error was reported before the window existed, or there is no display to show it on",
        .windowInterrupted =
            "130  interrupted by Ctrl-C while no device was being loaded (143 after SIGTERM, 129 "
            "after SIGHUP)\n",
    };
    return kNames;
}
