#include "update/load_signals.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

enum EPhase : int {
    Open,     // no device erased: a signal ends the program by the signal
    Loading,  // a device is erased: signals are held
    Holding,  // the load has ended; signals stay held until the program exits
    Closing,  // the load has ended; a signal ends the program with the status after the load
    Counting, // several devices at once: signals are counted only
    Ending,   // a signal is ending the program
};

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

struct TInterruptMessage {
    std::array<char, 512> text{};
    std::size_t length = 0;
};

using TMessages = std::array<TInterruptMessage, kEndingSignals.size()>;

// The one state of the process's signal handling: a handler can reach nothing but what is static. Only
// lock-free atomics are touched by the handler; the messages are written before it is installed.
struct TSignalState {
    std::atomic<int> phase{Open};
    std::atomic<int> held{0};
    std::atomic<int> count{0};
    std::atomic<int> first{0};
    std::atomic<int> statusAfterLoad{1};
    int descriptor = STDERR_FILENO;
    TMessages messages{};
    TMessages afterLoadMessages{};
    struct sigaction stopAction {};
    struct sigaction terminalInputAction {};
    struct sigaction terminalOutputAction {};
};

constinit TSignalState state;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void WriteMessage(const TMessages& messages, int signalNumber) {
    const auto* found = std::find(kEndingSignals.begin(), kEndingSignals.end(), signalNumber);
    if (found != kEndingSignals.end()) {
        const TInterruptMessage& message = messages[static_cast<std::size_t>(found - kEndingSignals.begin())];
        // The output may be gone; the program ends all the same.
        static_cast<void>(::write(state.descriptor, message.text.data(), message.length));
    }
}

void EndByTheSignal(int signalNumber) {
    WriteMessage(state.messages, signalNumber);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    // The signal is blocked while its handler runs: it ends the program as soon as the handler returns.
    ::raise(signalNumber);
}

[[noreturn]] void EndWithTheStatusAfterLoad(int signalNumber) {
    WriteMessage(state.afterLoadMessages, signalNumber);
    ::_exit(state.statusAfterLoad.load());
}

void Record(int signalNumber, bool held) {
    int none = 0;
    if (held) {
        state.held.compare_exchange_strong(none, signalNumber);
    }
    if (signalNumber != SIGTSTP) {
        none = 0;
        state.first.compare_exchange_strong(none, signalNumber);
        state.count.fetch_add(1);
    }
}

void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    // Ctrl-Z is handled only during a load, and held then.
    if (signalNumber == SIGTSTP) {
        if (state.phase.load() == Loading) {
            Record(signalNumber, true);
        }
        errno = savedErrno;
        return;
    }
    // The exchanges decide between this handler and BeginLoad on another thread: either the program ends
    // before the erase leaves, or the load holds this signal, never both.
    for (int phase = state.phase.load();;) {
        if (phase == Open || phase == Closing) {
            if (!state.phase.compare_exchange_weak(phase, Ending)) {
                continue;
            }
            if (phase == Open) {
                EndByTheSignal(signalNumber);
            } else {
                EndWithTheStatusAfterLoad(signalNumber);
            }
        } else if (phase != Ending) {
            Record(signalNumber, phase == Loading || phase == Holding);
        }
        break;
    }
    errno = savedErrno;
}

struct sigaction HandlerAction() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // Restarted calls keep the link's waits and the output as they would be without the signal.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kEndingSignals) {
        sigaddset(&action.sa_mask, signalNumber);
    }
    sigaddset(&action.sa_mask, SIGTSTP);
    return action;
}

struct sigaction IgnoreAction() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ignore;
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

// Moves from Open, Holding or Closing to phase to; waits for the end instead when a signal is ending the
// program on another thread. Returns false when the phase was another one.
bool Enter(int to) {
    for (int phase = state.phase.load();;) {
        if (phase == Ending) {
            for (;;) {
                ::pause();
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
    const struct sigaction action = HandlerAction();
    for (const int signalNumber : kEndingSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    const struct sigaction ignore = IgnoreAction();
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void BeginLoad() {
    if (state.phase.load() == Counting || state.phase.load() == Loading) {
        return;
    }
    // Cleared first: a signal from here on belongs to this load, or ends the program before it.
    ClearCounts();
    if (!Enter(Loading)) {
        return;
    }
    const struct sigaction action = HandlerAction();
    ::sigaction(SIGTSTP, &action, &state.stopAction);
    const struct sigaction ignore = IgnoreAction();
    ::sigaction(SIGTTIN, &ignore, &state.terminalInputAction);
    ::sigaction(SIGTTOU, &ignore, &state.terminalOutputAction);
}

int EndLoad(EAfterLoad afterLoad) {
    if (state.phase.load() != Loading) {
        return 0;
    }
    ::sigaction(SIGTSTP, &state.stopAction, nullptr);
    ::sigaction(SIGTTIN, &state.terminalInputAction, nullptr);
    ::sigaction(SIGTTOU, &state.terminalOutputAction, nullptr);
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
    if (!Enter(Counting)) {
        return;
    }
    const struct sigaction ignore = IgnoreAction();
    for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        ::sigaction(signalNumber, &ignore, nullptr);
    }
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

std::string_view SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGTSTP:
        return "SIGTSTP";
    default:
        return "a signal";
    }
}

} // namespace LoadSignals
