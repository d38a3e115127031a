#pragma once

#include <functional>
#include <string>
#include <string_view>

// What SIGINT, SIGTERM and SIGHUP do to a program that loads firmware into a device. The state is the
// process's own, as a signal handler has nothing else to look at.
//
// - While no load is past its erase, a signal ends the program at once: the text that Install made for it
//   is written to the descriptor given there, and the program then ends by that very signal, so that the
//   shell sees 128 + its number (130 for Ctrl-C) and a script that started it stops as well. Nothing has
//   been erased then.
// - From BeginLoad (called right before the erase command leaves) until EndLoad, signals are held: the
//   load goes on whatever arrives and however often. Ctrl-Z (SIGTSTP) is held too, and a background
//   program's terminal output does not stop it (SIGTTOU, SIGTTIN ignored). HeldSignal tells what came.
// - SIGPIPE is ignored from Install on: a closed output makes writes fail and never ends the program.
namespace LoadSignals {

// Makes the text written when a signal ends the program, from the signal's name ("SIGINT"); called by
// Install once for each signal, as the handler itself must not build text.
using InterruptText = std::function<std::string(std::string_view signalName)>;

// Installs the handlers for the whole process. descriptor: where the interrupt text goes.
void Install(const InterruptText& text, int descriptor);

// Starts holding signals; from here on the device is erased. Does not return when a signal is already
// ending the program on another thread, so that the erase never leaves after it.
void BeginLoad();

// Stops holding: signals end the program again. Returns HeldSignal() as it stood.
int EndLoad();

// The first signal held since the last BeginLoad (0: none).
int HeldSignal();

// The name of a signal number ("SIGTERM"), as the messages and the notice use it; on Windows what the user
// did ("Ctrl+C").
std::string_view SignalName(int signalNumber);

// What a program says when it goes on after a held signal.
std::string HeldSignalNotice(std::string_view signalName);

} // namespace LoadSignals
