#pragma once

// Windows only: the parts of the serial port list that do not ask the system, for serial_port_enum_win32.cpp
// and its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Three parallel lists, entry i of each for the same port.
struct SSerialPortLists {
    std::vector<std::wstring> names;
    std::vector<std::wstring> descriptions;
    std::vector<std::wstring> deviceIds;
};

// Adds a port that WMI reported, from its properties "DeviceID", "Description" and "PNPDeviceID", each
// nothing when it could not be read. A port whose name could not be read is left out; a description or
// device id that could not be read is empty.
void AddWmiPort(SSerialPortLists& ports, std::optional<std::wstring> name,
                std::optional<std::wstring> description, std::optional<std::wstring> deviceId);

// A device of the FTDI driver: its instance key name and the friendly name of its "0000" key.
struct SFtdiDevice {
    std::wstring instance;
    std::wstring friendlyName;
};

// What a friendly name such as "USB Serial Port (COM5)" says: the description before the blank that
// precedes the first parenthesis, and the port name inside it (the text after the parenthesis less its
// last character). A name without a parenthesis gives no description and the whole text less its last
// character.
struct SFriendlyName {
    std::wstring description;
    std::wstring portName;
};
SFriendlyName ParseFriendlyName(std::wstring_view friendlyName);

// Adds the ports of the serial device map that the known ports do not name (compared without regard to
// case), in the map's order, each described by the last FTDI device whose friendly name claims it, else
// with an empty description and device id. The known ports stay as they are.
void AddRegistryPorts(SSerialPortLists& known, const std::vector<std::wstring>& serialDeviceMap,
                      const std::vector<SFtdiDevice>& ftdiDevices);
