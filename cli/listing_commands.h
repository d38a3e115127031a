#pragma once

#include "cli/console.h"

// Lists the serial ports as "NAME: DESCRIPTION", sorted as the window's pick list, or with json as one
// JSON array of {"name", "description"[, "no_permission": true[, "no_permission_group"]]}: the group is
// there when joining it would let this user in. Returns an EExitCode.
int RunPorts(bool json, CConsole console);

// Finds Ethernet DALI interfaces on the local networks, waiting waitMs in each probe round and after the
// last answer; says on standard error that it searches. With json the units are one JSON array of
// {"address", "mac"}. Returns an EExitCode.
int RunDiscover(int waitMs, bool json, CConsole console);
