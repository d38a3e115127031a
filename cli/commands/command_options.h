#pragma once

#include "link/device_target.h"
#include "loader/image_check_options.h"

#include <CLI/CLI.hpp>
#include <string>

// The texts of --serial, --ip and --port, made into the command's target once the command line is read.
struct STargetOptions {
    std::string serialPort;
    std::string ipAddress;
    std::string tcpPort = "10001";
};

// --serial, --ip and --port of a command that talks to one device. The target is made when the command
// line is read: wrong addresses and ports throw CTargetError from the parse, before anything is said or
// opened.
void AddTargetOptions(CLI::App& command, STargetOptions& options, CDeviceTarget& target);

// The options that let through an image the whole-image check refuses by default, for a user who knows it.
void AddImageCheckOptions(CLI::App& command, CImageCheckOptions& options);
