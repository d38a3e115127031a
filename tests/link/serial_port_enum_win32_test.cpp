// The serial port list on Windows: how the registry's ports join WMI's, and the list the system gives.

#include "link/serial_port_enum.h"
#include "link/serial_port_enum_win32.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(SerialPortEnumWin32Test, FriendlyNamesGiveTheDescriptionBeforeTheParenthesisAndThePortInIt) {
    struct Row {
        const wchar_t* friendlyName;
        const wchar_t* description;
        const wchar_t* portName;
    };
    // The port is what follows the parenthesis, less the last character; the description is what
    // precedes it, less one character for the space. In "USB Serial Port (COM5)" the parenthesis
    // is at index 16, so the description is the first 15 characters. "A(COM5)" has no space there
    // and loses its A.
    const Row rows[] = {
        {L"USB Serial Port (COM5)", L"USB Serial Port", L"COM5"},
        {L"USB Serial Port (COM12)", L"USB Serial Port", L"COM12"},
        // No parenthesis: the whole text less its last character, which normally matches no port.
        {L"USB Serial Port", L"", L"USB Serial Por"},
        {L"(COM5)", L"", L"COM5"},
        {L"A(COM5)", L"", L"COM5"},
        {L"", L"", L""},
    };
    for (const auto& row : rows) {
        const SFriendlyName parsed = ParseFriendlyName(row.friendlyName);
        EXPECT_EQ(parsed.description, row.description)
            << testing::PrintToString(std::wstring(row.friendlyName));
        EXPECT_EQ(parsed.portName, row.portName) << testing::PrintToString(std::wstring(row.friendlyName));
    }
}

TEST(SerialPortEnumWin32Test, PropertiesWmiCouldNotGiveKeepTheListsParallel) {
    // A port without a name is dropped as a whole, since a name is what identifies it. A missing
    // description or device ID becomes an empty text instead, so one index still fits all three
    // lists: COM4 is third in each.
    SSerialPortLists ports;
    AddWmiPort(ports, L"COM1", L"Communications Port", L"ACPI\\PNP0501\\1");
    AddWmiPort(ports, L"COM2", std::nullopt, std::nullopt);
    AddWmiPort(ports, std::nullopt, L"Ghost Port", L"ACPI\\PNP0501\\3");
    AddWmiPort(ports, L"COM4", L"", L"ACPI\\PNP0501\\4");
    EXPECT_EQ(ports.names, (std::vector<std::wstring>{L"COM1", L"COM2", L"COM4"}));
    EXPECT_EQ(ports.descriptions, (std::vector<std::wstring>{L"Communications Port", L"", L""}));
    EXPECT_EQ(ports.deviceIds, (std::vector<std::wstring>{L"ACPI\\PNP0501\\1", L"", L"ACPI\\PNP0501\\4"}));
}

TEST(SerialPortEnumWin32Test, PortsOnlyTheDeviceMapListsFollowDescribedByTheirFtdiDevice) {
    // COM1 and COM3 are known from WMI and keep their entries: com3 matches whatever its case, and
    // the device that claims COM1 changes nothing. COM7 is new and claimed twice, by A1 and A3;
    // the later claim gives both description and ID. COM8 has no device and gets empty texts. "Odd
    // name" parses to the port "Odd nam", which matches none.
    SSerialPortLists ports{{L"COM1", L"COM3"}, {L"Communications Port", L""}, {L"ACPI\\PNP0501\\1", L"X"}};
    AddRegistryPorts(ports, {L"COM1", L"com3", L"COM7", L"COM8"},
                     {{L"VID_0403+PID_6001+A1", L"USB Serial Port (COM7)"},
                      {L"VID_0403+PID_6001+A2", L"USB Serial Port (COM1)"},
                      {L"VID_0403+PID_6001+A3", L"Other Serial Port (COM7)"},
                      {L"VID_0403+PID_6001+A4", L"Odd name"}});
    EXPECT_EQ(ports.names, (std::vector<std::wstring>{L"COM1", L"COM3", L"COM7", L"COM8"}));
    EXPECT_EQ(ports.descriptions,
              (std::vector<std::wstring>{L"Communications Port", L"", L"Other Serial Port", L""}));
    EXPECT_EQ(ports.deviceIds,
              (std::vector<std::wstring>{L"ACPI\\PNP0501\\1", L"X", L"VID_0403+PID_6001+A3", L""}));
}

TEST(SerialPortEnumWin32Test, TheSystemsListComesInParallelListsAndNoListAsksNothing) {
    EXPECT_NO_THROW(EnumSerialPorts(nullptr, nullptr, nullptr));
    std::vector<std::string> names{"stale"};
    std::vector<std::string> descriptions;
    std::vector<std::string> deviceIds;
    EnumSerialPorts(&names, &descriptions, &deviceIds);
    // What ports the machine has is unknown, so only the equal lengths and the loss of the old
    // entry can be checked.
    EXPECT_EQ(names.size(), descriptions.size());
    EXPECT_EQ(names.size(), deviceIds.size());
    EXPECT_EQ(std::count(names.begin(), names.end(), "stale"), 0);
}

} // namespace
