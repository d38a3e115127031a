#pragma once

#include "link/device_target.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The log of one device of a site (--log-dir): time-stamped lines of what its update said and did, every
// byte sent and received, and its result. Each line reaches the file as it is written, so that a crash
// or a power loss leaves everything up to it. An earlier run's log of the same device is kept: a run
// appends to it, after a line that says when it began.
class CDeviceLog {
public:
    // Opens file for appending, creating it. Throws std::system_error when it cannot.
    explicit CDeviceLog(const std::filesystem::path& file);

    // One line per line of text, each with the time. A log that cannot be written any more (a full disk)
    // is given up quietly: the update of the device matters more than its log.
    void Line(std::string_view text);

private:
    std::ofstream out_;
};

// The names of the devices' log files in a folder: the link kind and the device's name with every
// character that some file system refuses (':', '/', '\\', ...) as '_', "tcp-192.168.1.50_10001.log",
// "serial-COM3.log" (the kind in front also keeps Windows' device names such as COM3 and NUL away). Two
// targets whose names would meet, also in another case as Windows' file systems compare them, get "-2",
// "-3" after the name.
std::vector<std::string> DeviceLogNames(const std::vector<CDeviceTarget>& targets);
