#include "common/help_names.h"

// Windows has no signals: a console program meets Ctrl+C, Ctrl+Break and the close of its console window,
// after which Windows ends it within seconds whatever it does.
const SHelpNames& HelpNames() noexcept {
    static constexpr SHelpNames kNames{
        .serialPort = "COM3",
        .serialPortForms = "a name such as COM3",
        .switchValueExamples = "/ComPort:COM3,\n/FileName:C:\\Firmware\\did_3.5.0.s37",
        .fleetInterrupts =
            "  Ctrl+C (or Ctrl+Break) starts no further device, and the devices at work finish; a second "
            "one\n"
            "  stops the devices not yet erased, before their erase, and ends the confirmations that still "
            "wait;\n  nothing stops a device whose erase has begun. Windows ends didfw a few seconds after "
            "its "
            "console\n  window is closed: leave it open.",
        .interruptedStatus =
            "interrupted by Ctrl+C before the device was erased: its firmware is unchanged (143: "
            "console closed)",
        .interruptedReadOnly = "interrupted by Ctrl+C (143: console closed)",
        .signalsHelp =
            "Ctrl+C:\n  Ctrl+C and Ctrl+Break end didfw at once until a device is erased. From the erase on "
            "they "
            "cannot stop a\n  load: it finishes, and the status is its result. Windows ends didfw a few "
            "seconds "
            "after its console\n  window is closed, whatever it is doing: leave it open during a load.",
        .windowNotShown = "an error was reported before the window existed",
        // The Windows window has no console, so no Ctrl+C reaches it.
        .windowInterrupted = "",
    };
    return kNames;
}
