#include "update/load_signals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <io.h>
#include <windows.h>

// Windows has no signals to send a console program: it calls a handler on a thread of its own for Ctrl-C,
// Ctrl-Break, the console window being closed, and log-off or shut-down. Ctrl-C and Ctrl-Break count as
// SIGINT and the others as SIGTERM, so that messages and exit statuses read as on the other systems.
// Closing the console cannot be refused: Windows ends the program a few seconds after the handler was
// called, whatever it returns. During a load the handler therefore waits there for the load to end,
// which gives the load every second Windows allows.
namespace {

enum EPhase : int {
    Open,    // no device erased: an interrupt ends the program
    Loading, // a device is erased: interrupts are held
    Ending,  // an interrupt is ending the program
};

constexpr std::array kEndingSignals{SIGINT, SIGTERM};

struct TInterruptMessage {
    std::array<char, 512> text{};
    std::size_t length = 0;
};

struct TSignalState {
    std::atomic<int> phase{Open};
    std::atomic<int> held{0};
    int descriptor = 2;
    std::array<TInterruptMessage, kEndingSignals.size()> messages{};
};

// One per process, as the console's handler is.
constinit TSignalState state;

int SignalOf(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
}

[[noreturn]] void EndByTheSignal(int signalNumber) {
    const auto* found = std::find(kEndingSignals.begin(), kEndingSignals.end(), signalNumber);
    const TInterruptMessage& message =
        state.messages[static_cast<std::size_t>(found - kEndingSignals.begin())];
    // The output may be gone; the program ends all the same.
    static_cast<void>(::_write(state.descriptor, message.text.data(), static_cast<unsigned>(message.length)));
    ::_exit(128 + signalNumber);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signalNumber = SignalOf(event);
    int phase = Open;
    // The exchange decides between this handler and BeginLoad on another thread: either the program ends
    // before the erase leaves, or the load holds this interrupt, never both.
    if (state.phase.compare_exchange_strong(phase, Ending)) {
        EndByTheSignal(signalNumber);
    }
    if (phase == Loading) {
        int none = 0;
        state.held.compare_exchange_strong(none, signalNumber);
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        while (state.phase.load() == Loading) {
            ::Sleep(50);
        }
    }
    return TRUE;
}

} // namespace

namespace LoadSignals {

void Install(const InterruptText& text, int descriptor) {
    state.descriptor = descriptor;
    for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
        const std::string message = text(SignalName(kEndingSignals[index]));
        TInterruptMessage& stored = state.messages[index];
        stored.length = std::min(message.size(), stored.text.size());
        std::memcpy(stored.text.data(), message.data(), stored.length);
    }
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void BeginLoad() {
    int phase = Open;
    if (!state.phase.compare_exchange_strong(phase, Loading)) {
        if (phase == Loading) {
            return;
        }
        // An interrupt is ending the program on another thread: wait for the end instead of erasing.
        for (;;) {
            ::Sleep(INFINITE);
        }
    }
    state.held.store(0);
}

int EndLoad() {
    const int held = state.held.load();
    int phase = Loading;
    state.phase.compare_exchange_strong(phase, Open);
    return held;
}

int HeldSignal() {
    return state.held.load();
}

// What a Windows user did, in the words of the console: the numbers are only the exit status's.
std::string_view SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return "Ctrl+C";
    case SIGTERM:
        return "a close of the console";
    default:
        return "an interrupt";
    }
}

} // namespace LoadSignals
