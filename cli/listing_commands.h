#pragma once

#include "cli/console.h"

// Lists the serial ports as "NAME: DESCRIPTION", sorted as the window's pick list. Returns an EExitCode.
int RunPorts(CConsole console);

// Finds Ethernet DALI interfaces on the local networks, waiting waitMs in each probe round and after the
// last answer. Returns an EExitCode.
int RunDiscover(int waitMs, CConsole console);
