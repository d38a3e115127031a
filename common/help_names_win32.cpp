#include "common/help_names.h"

// Windows has no signals: a console program meets Ctrl+C, Ctrl+Break and the close of its console window.
const SHelpNames& HelpNames() noexcept {
    static constexpr SHelpNames kNames{
        .serialPort = "COM3",
        .serialPortForms = "a name such as COM3",
        .switchValueExamples = "/ComPort:COM3,\n/FileName:C:\\Firmware\\did_3.5.0.s37",
        .fleetInterrupts =
            "  Ctrl+C (or Ctrl+Break) starts no further device, and the devices at work finish; a second one "
            "stops\n  the devices not yet erased, before their erase; nothing stops a device whose erase has "
            "begun.\n  Windows ends didfw a few seconds after its console window is closed: leave it open "
            "until "
            "the end.",
        .outputDevices = "a device (NUL, CON), a pipe",
        .interruptedStatus =
            "interrupted by Ctrl+C or Ctrl+Break before the device was erased: its firmware is unchanged "
            "(143:\n"
            "     the console window was closed). From the erase on, Ctrl+C cannot stop a load: it finishes, "
            "and "
            "the\n     status is its result. Windows ends didfw a few seconds after its console window is "
            "closed:\n     leave it open during a load",
        .windowNotShown = "an error was reported before the window existed",
    };
    return kNames;
}
