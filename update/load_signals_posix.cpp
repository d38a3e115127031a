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
    Open,    // no device erased: a signal ends the program
    Loading, // a device is erased: signals are held
    Ending,  // a signal is ending the program
};

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

struct TInterruptMessage {
    std::array<char, 512> text{};
    std::size_t length = 0;
};

// The one state of the process's signal handling: a handler can reach nothing but what is static. Only
// lock-free atomics are touched by the handler; the messages are written before it is installed.
struct TSignalState {
    std::atomic<int> phase{Open};
    std::atomic<int> held{0};
    int descriptor = STDERR_FILENO;
    std::array<TInterruptMessage, kEndingSignals.size()> messages{};
    struct sigaction stopAction {};
    struct sigaction terminalInputAction {};
    struct sigaction terminalOutputAction {};
};

constinit TSignalState state;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void EndByTheSignal(int signalNumber) {
    const auto* found = std::find(kEndingSignals.begin(), kEndingSignals.end(), signalNumber);
    if (found != kEndingSignals.end()) {
        const TInterruptMessage& message =
            state.messages[static_cast<std::size_t>(found - kEndingSignals.begin())];
        // The output may be gone; the program ends all the same.
        static_cast<void>(::write(state.descriptor, message.text.data(), message.length));
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    // The signal is blocked while its handler runs: it ends the program as soon as the handler returns.
    ::raise(signalNumber);
}

void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    int phase = Open;
    // The exchange decides between this handler and BeginLoad on another thread: either the program ends
    // before the erase leaves, or the load holds this signal, never both. Ctrl-Z is handled only during a
    // load, and held then.
    if (signalNumber == SIGTSTP) {
        phase = state.phase.load();
    } else if (state.phase.compare_exchange_strong(phase, Ending)) {
        EndByTheSignal(signalNumber);
    }
    if (phase == Loading) {
        int none = 0;
        state.held.compare_exchange_strong(none, signalNumber);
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
    const struct sigaction action = HandlerAction();
    for (const int signalNumber : kEndingSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void BeginLoad() {
    int phase = Open;
    if (!state.phase.compare_exchange_strong(phase, Loading)) {
        if (phase == Loading) {
            return;
        }
        // A signal is ending the program on another thread: wait for the end instead of erasing.
        for (;;) {
            ::pause();
        }
    }
    state.held.store(0);
    const struct sigaction action = HandlerAction();
    ::sigaction(SIGTSTP, &action, &state.stopAction);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTTIN, &ignore, &state.terminalInputAction);
    ::sigaction(SIGTTOU, &ignore, &state.terminalOutputAction);
}

int EndLoad() {
    if (state.phase.load() != Loading) {
        return 0;
    }
    ::sigaction(SIGTSTP, &state.stopAction, nullptr);
    ::sigaction(SIGTTIN, &state.terminalInputAction, nullptr);
    ::sigaction(SIGTTOU, &state.terminalOutputAction, nullptr);
    const int held = state.held.load();
    int phase = Loading;
    state.phase.compare_exchange_strong(phase, Open);
    return held;
}

int HeldSignal() {
    return state.held.load();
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
