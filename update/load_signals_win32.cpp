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
// called, whatever it returns. During a load the handler therefore waits there for the load to end, and
// while several devices load it waits for good, which gives the loads every second Windows allows.
namespace {

enum EPhase : int {
    Open,     // no device erased: an interrupt ends the program
    Loading,  // a device is erased: interrupts are held
    Holding,  // the load has ended; interrupts stay held until the program exits
    Closing,  // the load has ended; an interrupt ends the program with the status after the load
    Counting, // several devices at once: interrupts are counted only
    Ending,   // an interrupt is ending the program
};

constexpr std::array kEndingSignals{SIGINT, SIGTERM};

struct TInterruptMessage {
    std::array<char, 512> text{};
    std::size_t length = 0;
};

using TMessages = std::array<TInterruptMessage, kEndingSignals.size()>;

struct TSignalState {
    std::atomic<int> phase{Open};
    std::atomic<int> held{0};
    std::atomic<int> count{0};
    std::atomic<int> first{0};
    std::atomic<int> statusAfterLoad{1};
    int descriptor = 2;
    TMessages messages{};
    TMessages afterLoadMessages{};
};

// One per process, as the console's handler is.
constinit TSignalState state;

int SignalOf(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
}

[[noreturn]] void EndWith(const TMessages& messages, int signalNumber, int status) {
    const auto* found = std::find(kEndingSignals.begin(), kEndingSignals.end(), signalNumber);
    const TInterruptMessage& message = messages[static_cast<std::size_t>(found - kEndingSignals.begin())];
    // The output may be gone; the program ends all the same.
    static_cast<void>(::_write(state.descriptor, message.text.data(), static_cast<unsigned>(message.length)));
    ::_exit(status);
}

// Ends the program for this interrupt when the phase says so; returns the phase it found otherwise.
int EndIfOpen(int signalNumber) {
    for (int phase = state.phase.load();;) {
        if (phase != Open && phase != Closing) {
            return phase;
        }
        if (state.phase.compare_exchange_weak(phase, Ending)) {
            if (phase == Open) {
                EndWith(state.messages, signalNumber, 128 + signalNumber);
            }
            EndWith(state.afterLoadMessages, signalNumber, state.statusAfterLoad.load());
        }
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signalNumber = SignalOf(event);
    // The exchange decides between this handler and BeginLoad on another thread: either the program ends
    // before the erase leaves, or the load holds this interrupt, never both.
    const int phase = EndIfOpen(signalNumber);
    if (phase == Ending) {
        return TRUE;
    }
    int none = 0;
    if (phase == Loading || phase == Holding) {
        state.held.compare_exchange_strong(none, signalNumber);
    }
    none = 0;
    state.first.compare_exchange_strong(none, signalNumber);
    state.count.fetch_add(1);
    if (signalNumber == SIGTERM) {
        if (phase == Counting) {
            // Returning lets Windows end the program at once; waiting gives the loads the seconds it allows.
            for (;;) {
                ::Sleep(INFINITE);
            }
        }
        while (state.phase.load() == Loading) {
            ::Sleep(50);
        }
        EndIfOpen(signalNumber);
    }
    return TRUE;
}

void StoreMessages(const LoadSignals::InterruptText& text, TMessages& messages) {
    for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
        TInterruptMessage& stored = messages[index];
        stored.length = 0;
        if (!text) {
            continue;
        }
        const std::string message = text(LoadSignals::SignalName(kEndingSignals[index]));
        stored.length = std::min(message.size(), stored.text.size());
        std::memcpy(stored.text.data(), message.data(), stored.length);
    }
}

void ClearCounts() {
    state.held.store(0);
    state.count.store(0);
    state.first.store(0);
}

// Moves from Open, Holding or Closing to phase to; waits for the end instead when an interrupt is ending
// the program on another thread. Returns false when the phase was another one.
bool Enter(int to) {
    for (int phase = state.phase.load();;) {
        if (phase == Ending) {
            for (;;) {
                ::Sleep(INFINITE);
            }
        }
        if (phase != Open && phase != Holding && phase != Closing) {
            return false;
        }
        if (state.phase.compare_exchange_weak(phase, to)) {
            return true;
        }
    }
}

} // namespace

namespace LoadSignals {

void Install(const InterruptText& text, int descriptor, const InterruptText& afterLoadText) {
    state.descriptor = descriptor;
    StoreMessages(text, state.messages);
    StoreMessages(afterLoadText, state.afterLoadMessages);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void BeginLoad() {
    if (state.phase.load() == Counting || state.phase.load() == Loading) {
        return;
    }
    ClearCounts();
    Enter(Loading);
}

int EndLoad(EAfterLoad afterLoad) {
    const int held = state.held.load();
    int phase = Loading;
    state.phase.compare_exchange_strong(phase, afterLoad == EAfterLoad::KeepHolding ? Holding : Closing);
    return held;
}

void SetStatusAfterLoad(int status) {
    state.statusAfterLoad.store(status);
}

void EndAfterLoad() {
    for (int phase : {Holding, Closing}) {
        state.phase.compare_exchange_strong(phase, Open);
    }
}

void CountFromNow() {
    if (state.phase.load() == Counting) {
        return;
    }
    ClearCounts();
    Enter(Counting);
}

int HeldSignal() {
    return state.held.load();
}

int Count() {
    return state.count.load();
}

int First() {
    return state.first.load();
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
