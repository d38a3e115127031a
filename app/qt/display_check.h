#pragma once

#include <QtGlobal>
#include <optional>
#include <string>
#include <vector>

// The updater window needs a display. Without one Qt would end the program with an abort and a page
// about platform plugins; the user is told in one line instead, and pointed at didfw.

// The line to print when the window's platform (X11 or Wayland, the default ones) has no display to
// connect to, or nothing. arguments: the command line without the program name.
std::optional<std::string> MissingDisplayNotice(const std::vector<std::string>& arguments);

// For the lifetime of this object (the making of the application object), a fatal Qt message (the display
// could not be opened after all) prints the one line instead and ends the program with
// ExitUnexpectedError; the platform plugin's own warnings, which that line replaces, are left out.
// Other messages are written as Qt writes them.
class CDisplayOpenGuard {
public:
    CDisplayOpenGuard();
    ~CDisplayOpenGuard();
    CDisplayOpenGuard(const CDisplayOpenGuard&) = delete;
    CDisplayOpenGuard& operator=(const CDisplayOpenGuard&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
};
