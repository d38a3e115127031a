/*
 * Counts interrupts in two lock-free atomics: the handler writes them and the threads of the run
 * poll them. The handler decides nothing, so what a first or a second signal means is left to the
 * readers of Count.
 */
#include "cli/fleet_signals.h"

#include <array>
#include <atomic>
#include <csignal>

namespace {

constexpr std::array kCountedSignals{SIGINT, SIGTERM, SIGHUP};

// Reached from the handler, so static; lock-free atomics only.
constinit std::atomic<int> received{0};
constinit std::atomic<int> first{0};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void OnSignal(int signalNumber) {
    int none = 0;
    // The exchange succeeds only while first is 0, so SIGTERM followed by SIGINT leaves SIGTERM.
    // It comes before the count rises: a reader that sees a count above 0 finds a number here.
    first.compare_exchange_strong(none, signalNumber);
    received.fetch_add(1);
}

} // namespace

namespace FleetSignals {

void Install() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // Restarted calls keep the links' waits as they would be without the signal.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kCountedSignals) {
        // Blocks the counted signals while the handler runs for one of them.
        sigaddset(&action.sa_mask, signalNumber);
    }
    for (const int signalNumber : kCountedSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
        ::sigaction(signalNumber, &ignore, nullptr);
    }
}

int Count() {
    return received.load();
}

int First() {
    return first.load();
}

std::string_view Name(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGINT";
    }
}

} // namespace FleetSignals
