#pragma once

#include <string_view>

// How this system names what the help texts show, so that an example can be typed as it stands and a
// user reads only of what the system has: a COM port and a Windows path on Windows, ttyUSB0 and signals on
// Linux.
struct SHelpNames {
    // A serial port's name as an example: "ttyUSB0", "COM3".
    std::string_view serialPort;
    // The forms a serial port's name takes.
    std::string_view serialPortForms;
    // Switch values as examples: "/ComPort:ttyUSB0".
    std::string_view switchValueExamples;
    // What interrupts do to an update of several devices, as lines of the help indented by two blanks.
    std::string_view fleetInterrupts;
    // The meaning of exit status 130 for a command that may erase a device, and for one that erases nothing.
    std::string_view interruptedStatus;
    std::string_view interruptedReadOnly;
    // How interrupts meet a load: a heading and lines indented by two blanks, below the exit statuses.
    std::string_view signalsHelp;
    // When the window reports an error before it exists (exit status 4).
    std::string_view windowNotShown;
    // The window's line for the statuses of a signal, ending in a newline; empty where the window meets none.
    std::string_view windowInterrupted;
};

// The names of the system the program runs on.
const SHelpNames& HelpNames() noexcept;
