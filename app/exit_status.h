#pragma once

// Exit status of didfwupdate, for the scripts that start it.
enum EExitStatus : int {
    // A normal end: the window was closed, a command succeeded, or an update run started by "LC" or
    // "LIP" together with "QUIT" loaded the firmware completely.
    kExitSuccess = 0,
    // An update run started by "LC" or "LIP" with "QUIT" did not load the firmware: a question was not
    // answered Yes, the image or the link could not be opened, or the load failed.
    kExitUpdateFailed = 1,
    // Another instance of the updater is running in this session, or the instance lock could not be made.
    kExitAlreadyRunning = 2,
    // "Encrypt", "Decrypt" or "Patch" failed, or "Patch" lacked its version or file name.
    kExitCommandFailed = 3,
    // An error reached the top-level error reporting before the window could be made.
    kExitUnexpectedError = 4,
};
