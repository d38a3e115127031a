#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// A command whose answer goes to standard output has not succeeded unless the answer was written: a script
// would take an empty output for the answer. Returns the status to end with.
int ResultWritten(int status, std::ostream& out);

// Device commands: until a device is erased a signal ends didfw with a message (an event with json); from
// the erase on it is held until the load has ended. fleet: an update of several devices.
void InstallLoadSignals(bool json, bool fleet = false);

// The command line as the system's shell takes it back.
std::string ShellCommand(const std::vector<std::string>& arguments);
