#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What SIGINT, SIGTERM and SIGHUP do to a program that loads firmware into devices. The state is the
// process's own, as a signal handler has nothing else to look at. One of these holds at any time:
//
// - No device is erased (after Install): a signal ends the program at once. The text that Install made
//   for it is written to the descriptor given there, and the program then ends by that very signal, so
//   that the shell sees 128 + its number (130 for Ctrl-C) and a script that started it stops as well.
// - A load is past its erase (BeginLoad until EndLoad): signals are held; the load goes on whatever
//   arrives and however often. Ctrl-Z (SIGTSTP) is held too, and a background program's terminal output
//   does not stop it (SIGTTOU, SIGTTIN ignored). HeldSignal tells what came first.
// - The load has ended (EndLoad): either the signals stay held, only counted, until the program exits
//   (EAfterLoad::KeepHolding: a command line program whose last words are the result), or a signal ends
//   the program at once with the status last given to SetStatusAfterLoad (EAfterLoad::EndWithStatus: a
//   window, which may be waiting at a message box). Ctrl-Z and the terminal signals act as usual again.
// - Several devices at once (CountFromNow): every signal is only counted, whatever the devices do; the
//   program looks at Count and First. Ctrl-Z is ignored, as a stopped program would stall every load.
// SIGPIPE is ignored from Install on: a closed output makes writes fail and never ends the program.
namespace LoadSignals {

// Makes a text written when a signal ends the program, from the signal's name ("SIGINT"); called by
// Install once for each signal, as the handler itself must not build text.
using InterruptText = std::function<std::string(std::string_view signalName)>;

// What signals do once a load has ended.
enum class EAfterLoad { KeepHolding, EndWithStatus };

// Installs the handlers for the whole process. text: what a signal says that ends the program before any
// erase; afterLoadText: what it says when it ends the program after a load (EAfterLoad::EndWithStatus).
// descriptor: where both go.
void Install(const InterruptText& text, int descriptor, const InterruptText& afterLoadText = {});

// Starts holding signals; from here on the device is erased. Does not return when a signal is already
// ending the program on another thread, so that the erase never leaves after it. Does nothing while
// signals are only counted (CountFromNow).
void BeginLoad();

// Ends the hold of BeginLoad as afterLoad says. Returns HeldSignal() as it stood. Does nothing while no
// load holds the signals.
int EndLoad(EAfterLoad afterLoad);

// The exit status a signal ends the program with after a load (EAfterLoad::EndWithStatus).
void SetStatusAfterLoad(int status);

// Leaves the state after a load: signals end the program as before any erase (a new run starts).
void EndAfterLoad();

// From now on every signal is only counted. Does not return when a signal is already ending the program.
void CountFromNow();

// The first signal held since the last BeginLoad, Ctrl-Z included (0: none).
int HeldSignal();

// How many of SIGINT, SIGTERM and SIGHUP have come since the last BeginLoad or CountFromNow, and the
// first of them (0: none).
int Count();
int First();

// The name of the first of them, as the reason to stop a wait that nothing depends on; nothing when none
// came.
std::optional<std::string> StopReason();

// The name of a signal number ("SIGTERM"), as the messages and the notice use it; on Windows what the user
// did ("Ctrl+C").
std::string_view SignalName(int signalNumber);

// What a program says when it goes on after a held signal.
std::string HeldSignalNotice(std::string_view signalName);

} // namespace LoadSignals
