#include "cli/commands/command_results.h"

#include "cli/exit_codes.h"
#include "common/system_error.h"
#include "packaging/shell_word.h"
#include "update/load_signals.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace {

std::string InterruptedText(std::string_view signal, bool fleet) {
    return "Interrupted by " + std::string(signal) +
           (fleet ? " before any device was contacted; nothing was changed."
                  : " before the device was erased; its firmware is unchanged.");
}

} // namespace

int ResultWritten(int status, std::ostream& out) {
    out.flush();
    if (out) {
        return status;
    }
    // The stream keeps no reason; one more attempt at what it still holds leaves the system's for the thread.
    out.clear();
    ClearSystemReason();
    out.flush();
    const std::error_code reason = LastSystemReason(std::errc{});
    std::cerr << "didfw: the result could not be written to standard output"
              << (reason ? ": " + reason.message() : std::string()) << "." << std::endl;
    return status == ExitSuccess ? ExitFailure : status;
}

void InstallLoadSignals(bool json, bool fleet) {
    if (json) {
        LoadSignals::Install(
            [fleet](std::string_view signal) {
                return nlohmann::json{{"event", "error"},
                                      {"kind", "interrupted"},
                                      {"message", InterruptedText(signal, fleet)}}
                           .dump() +
                       "\n";
            },
            STDOUT_FILENO);
        return;
    }
    LoadSignals::Install(
        [fleet](std::string_view signal) { return "didfw: " + InterruptedText(signal, fleet) + "\n"; },
        STDERR_FILENO);
}

std::string ShellCommand(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) {
        command += (command.empty() ? "" : " ") + ShellWord(argument);
    }
    return command;
}
