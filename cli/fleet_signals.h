#pragma once

#include <string_view>

// What SIGINT, SIGTERM and SIGHUP do while several devices load at once. The state is the process's own,
// as a signal handler has nothing else to look at; the handler only counts, and the threads of the run look
// at the count.
//
// - The first signal starts no further device; every device already started goes on.
// - A second one also stops the devices not yet erased, before their erase command leaves.
// - None stops a device once its erase command has left: it would be left without firmware.
// Ctrl-Z (SIGTSTP) is ignored during the run, as stopping the program would stall every load at once, and
// so are SIGTTOU, SIGTTIN and SIGPIPE.
namespace FleetSignals {

// Installs the handlers for the whole process, replacing those there were.
void Install();

// How many of SIGINT, SIGTERM and SIGHUP have come since Install.
int Count();

// The first of them (0: none yet).
int First();

// "SIGINT", "SIGTERM" or "SIGHUP" for those numbers; on Windows what the user did ("Ctrl+C").
std::string_view Name(int signalNumber);

} // namespace FleetSignals
