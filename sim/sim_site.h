#pragma once

#include "sim/sim_options.h"

#include <iosfwd>
#include <vector>

// Several simulated DIDs served from one process, each by a CSimServer on a thread of its own: opens
// every device's listeners, writes one ready line with each device's values comma-separated in device
// order ("ready tcp=A:P0,A:P1 pty=L.0,L.1"), and serves until SIGINT or SIGTERM (or, with --once, until
// each has served its connection). A device that fails ends alone, with its error on diagnostics.
// Returns the exit status: 1 when any device failed, 0 otherwise. Throws when a device cannot be opened.
int RunSimSite(const std::vector<SSimOptions>& devices, std::ostream& out, std::ostream& diagnostics);
