#include "cli/fleet_signals.h"

#include <atomic>
#include <csignal>
#include <windows.h>

// Ctrl-C and Ctrl-Break count as SIGINT; closing the console, log-off and shut-down as SIGTERM. Windows
// ends the program a few seconds after a close whatever the handler does, so the handler holds the close
// there as long as any device is still loading.
namespace {

constinit std::atomic<int> received{0};
constinit std::atomic<int> first{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signalNumber = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    first.compare_exchange_strong(none, signalNumber);
    received.fetch_add(1);
    if (signalNumber == SIGTERM) {
        // Returning lets Windows end the program at once; waiting gives the loads the seconds it allows.
        for (;;) {
            ::Sleep(INFINITE);
        }
    }
    return TRUE;
}

} // namespace

namespace FleetSignals {

void Install() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int Count() {
    return received.load();
}

int First() {
    return first.load();
}

// In the words of the console, as the single update's messages name them.
std::string_view Name(int signalNumber) {
    return signalNumber == SIGTERM ? "a close of the console" : "Ctrl+C";
}

} // namespace FleetSignals
