#pragma once

#include <chrono>
#include <optional>
#include <string>

// The address of the user's session bus as a client finds it. Nothing when there is none, or when
// HideUnansweringSessionBus hid it.
std::optional<std::string> SessionBusAddress();

// Of the addresses in a D-Bus address list ("unix:path=...;unix:abstract=..."), the first whose server
// answers the first line of a connection (the authentication) before the time-out, all addresses together;
// nothing when none does. Only local socket addresses are tried. A bus that accepts connections and never
// answers would otherwise hold whoever connects to it for minutes.
std::optional<std::string> FirstAnsweringBusAddress(const std::string& addresses,
                                                    std::chrono::milliseconds timeout);

// When the session bus does not answer within the time-out, puts in its place, for the rest of the program's
// run, an address that every client refuses at once, and returns true. Qt's accessibility bridge connects
// to the session bus while the first window is made and waits for it without limit; this is how a stalled
// bus is kept from it.
bool HideUnansweringSessionBus(std::chrono::milliseconds timeout);
