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
    // What interrupts an update of several devices does, as lines of the help indented by two blanks.
    std::string_view fleetInterrupts;
    // What an output never replaces besides a file the run reads: "a device, a pipe, /dev/stdout".
    std::string_view outputDevices;
    // The meaning of exit status 130, its lines after the first indented by five blanks.
    std::string_view interruptedStatus;
    // When the window reports an error before it exists (exit status 4).
    std::string_view windowNotShown;
};

// The names of the system the program runs on.
const SHelpNames& HelpNames() noexcept;
