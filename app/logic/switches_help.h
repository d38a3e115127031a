#pragma once

#include "app/logic/switches.h"

#include <string_view>

// True when the command line asks for the list of switches: "/?", "-h", "/help" or "--help" (either
// switch character, any case, as every switch).
bool AsksForSwitchesHelp(const CSwitches& switches);

// The usage text: what the program does, every switch, and the exit status. The manual page is made
// from it.
std::string_view SwitchesHelp();
