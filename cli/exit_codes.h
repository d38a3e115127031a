#pragma once

// Exit statuses of didfw, so that a script can tell what went wrong from the status alone.
enum EExitCode : int {
    ExitSuccess = 0,
    ExitFailure = 1,           // an unexpected error (the text says which)
    ExitUsage = 2,             // the command line is wrong
    ExitBadImage = 3,          // the image cannot be opened, read or is malformed: nothing was sent
    ExitLinkNotOpened = 4,     // the serial port or the TCP connection could not be opened
    ExitDeviceFailed = 5,      // the device did not answer as it must, or the link failed during the exchange
    ExitDowngradeRefused = 6,  // the device runs a newer firmware than the embedded one, or an unknown one
    ExitCancelled = 7,         // the user answered No to a question (--interactive)
    ExitFileCommandFailed = 8, // encrypt, decrypt or patch could not complete
    // An update of several devices at once in which some device was not loaded and confirmed (it failed,
    // refused a downgrade, was not confirmed, or was stopped or not started after an interrupt); the
    // summary says which.
    ExitSomeNotLoaded = 9,
    // The device restarted after the load with another firmware than the one loaded: the new firmware did
    // not start.
    ExitOtherFirmware = 10,
    // The image and "CC" were delivered, but nothing readable came back from the restarted device within
    // the bound: the load is not confirmed.
    ExitNotConfirmed = 11,
    // Interrupted by SIGINT before the device was erased, nothing changed on it. didfw ends by the signal
    // itself (SIGTERM: 143, SIGHUP: 129), which is what the shell reports and what makes a calling script
    // stop as well; after the erase a signal cannot stop a load, and the status is the load's own.
    ExitInterrupted = 130
};
