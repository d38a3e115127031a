#pragma once

// Exit status of didfwupdate, for the scripts that start it.
enum EExitStatus : int {
    // A normal end: the window was closed, a command succeeded, or an update run started by "LC" or
    // "LIP" together with "QUIT" loaded the firmware completely and the restarted device confirmed it (or,
    // with "NoConfirm", the end of the load was delivered).
    ExitSuccess = 0,
    // An update run started by "LC" or "LIP" with "QUIT" did not load the firmware: a question was not
    // answered Yes, the image or the link could not be opened, or the load failed.
    ExitUpdateFailed = 1,
    // Another instance of the updater is running in this session, or the instance lock could not be made.
    ExitAlreadyRunning = 2,
    // "Encrypt", "Decrypt" or "Patch" failed, or "Patch" lacked its version or file name.
    ExitCommandFailed = 3,
    // An error reached the top-level error reporting before the window could be made, or there is no
    // display to show the window on.
    ExitUnexpectedError = 4,
    // An update run started by "LC" or "LIP" with "QUIT" delivered the whole image and "CC", and the device
    // then restarted with another firmware than the one loaded: the new firmware did not start.
    ExitOtherFirmware = 10,
    // An update run started by "LC" or "LIP" with "QUIT" delivered the whole image and "CC", but nothing
    // readable came back from the restarted device within the bound: the load is not confirmed.
    ExitNotConfirmed = 11,
    // SIGINT while no device was being loaded: the program ends by the signal itself, which the shell reports
    // as 128 + its number (SIGTERM: 143, SIGHUP: 129). During a load signals wait until it has ended; from
    // then on a signal ends the program at once with the status above that the run earned.
    ExitInterrupted = 130,
};
