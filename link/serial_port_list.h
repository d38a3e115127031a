#pragma once

#include <string>
#include <string_view>
#include <vector>

// The serial port list as the user reads it: "NAME: DESCRIPTION" entries, sorted as text without regard
// to case (COM10 before COM2, ttyS0 after ttyACM0). Entry i pairs names[i] with descriptions[i]; a
// missing description is empty. Ports that sort alike keep the order they were found in.
std::vector<std::string> JoinAndSortPortList(const std::vector<std::string>& names,
                                             const std::vector<std::string>& descriptions);

// Port names in the order a person counts them, for listings: letters without regard to case, a number by
// its value (COM2 before COM10, ttyS9 before ttyS10).
bool PortNameLess(std::string_view left, std::string_view right);
