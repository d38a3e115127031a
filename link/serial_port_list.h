#pragma once

#include <string>
#include <vector>

// The serial port list as the user reads it: "NAME: DESCRIPTION" entries, sorted as text without regard
// to case (COM10 before COM2, ttyS0 after ttyACM0). Entry i pairs names[i] with descriptions[i]; a
// missing description is empty. Ports that sort alike keep the order they were found in.
std::vector<std::string> JoinAndSortPortList(const std::vector<std::string>& names,
                                             const std::vector<std::string>& descriptions);
