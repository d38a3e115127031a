#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The help's list of the exit statuses a command can end with, one a line. erases: the command may erase a
// device, so that an interrupt must say whether it came before the erase. badImage, when given, is what
// status 3 means for the command instead.
std::string ExitStatusHelp(std::initializer_list<int> statuses, bool erases = true,
                           const char* badImage = nullptr);

// What the whole-image check refuses and which options let it through, for the commands that check.
std::string ImageCheckHelp();
