#include "app/qt/fatal_signal_report.h"

#include <array>
#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace {

void WriteText(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    static_cast<void>(write(STDERR_FILENO, text, length));
}

// Runs inside the signal: only async-signal-safe calls, then the default action ends the process.
void ReportFatalSignal(int signalNumber) {
    WriteText("didfwupdate: fatal signal ");
    std::array<char, 4> number{};
    number[0] = static_cast<char>('0' + (signalNumber / 10) % 10);
    number[1] = static_cast<char>('0' + signalNumber % 10);
    WriteText(number.data());
    WriteText(", backtrace:\n");
    std::array<void*, 64> frames{};
    const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    backtrace_symbols_fd(frames.data(), count, STDERR_FILENO);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

} // namespace

void InstallFatalSignalReport() {
    // backtrace() loads libgcc on its first call, which is not safe inside a signal handler: do it now.
    std::array<void*, 1> warmUp{};
    backtrace(warmUp.data(), 1);
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction action {};
        action.sa_handler = ReportFatalSignal;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}
