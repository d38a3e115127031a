#pragma once

#include "app/logic/switches.h"

#include <string>

// True when the command line asks for the program's version: "--version" (in any case). "/Version:" is
// the version text of "Patch", a switch of its own.
bool AsksForVersion(const CSwitches& switches);

// The program's version and that of the firmware it carries, one a line, as didfw --version gives its own:
// "didfwupdate 1.7.0.0" and "embedded firmware 3.4.0".
std::string VersionsText();
