#pragma once

#include <string>
#include <vector>

// Lists the machine's serial ports in three parallel lists: names (such as ttyUSB0 or COM3, which OpenSerial
// takes), descriptions (the USB product or the device's description, may be empty) and device ids.
// Ports backed by a real device come first; then ports that only the system's list of serial ports
// knows, described by the USB-serial driver's product name where one claims them. Each list may be null;
// given lists are replaced only when everything was read. Throws CException on failure.
void EnumSerialPorts(std::vector<std::string>* names, std::vector<std::string>* descriptions,
                     std::vector<std::string>* deviceIds);
