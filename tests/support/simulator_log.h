#pragma once

// Reading a simulator's --log ("<seconds> in <hex>" for bytes received, "<seconds> out <hex>" for bytes
// sent) while a test runs.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// Waits until the file holds what the predicate looks for; false after the time-out.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& holds,
                 std::chrono::milliseconds timeout);

// How many lines of the log record bytes received that start with the given hex bytes ("53" counts load
// packets, "45 4D" the erase, "" every receipt).
std::size_t ReceivedCount(const std::string& log, const std::string& startHex = {});
