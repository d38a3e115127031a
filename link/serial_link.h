#pragma once

#include "link/link.h"

#include <memory>
#include <string>

// Opens the serial port (a bare name such as ttyUSB0, or a path) at 38400 baud, RTS raised and DTR
// lowered, as a link: each byte of a read waits for the time-out on its own. Throws CException: "Opening
// COM Port failed. Does COM port exist?" with a second line saying what is missing when there is no such
// port; the cause first (in use and by which program, no permission and the way in, no serial port) when
// the system refused a port that is there; the first text alone for any other failure.
std::unique_ptr<ILink> OpenSerialLink(const std::string& portName);
