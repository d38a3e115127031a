#pragma once

#include <string_view>
#include <windows.h>

// The switches' help on Windows, where "didfwupdate.exe /?" has no terminal to print to.

// Writes the text (UTF-8, with Windows line ends) to standard output when that is a file or a pipe, as
// after "didfwupdate.exe /? > help.txt"; false when there is none (a program started from the desktop) or
// it is a console, which a window program cannot write to.
bool WriteToRedirectedOutput(std::string_view text);

// Shows the text in a dialog that fits the screen's work area: a read-only box in a fixed-pitch font, so
// that the columns of the help line up, which scrolls when the screen is too small for the text, and an OK
// button. The application title is the caption. Waits for the user.
void ShowHelpBox(HINSTANCE instance, std::string_view text);
