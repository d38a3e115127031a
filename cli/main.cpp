// didfw: the updater's jobs without a window, for terminals, scripts and servers.
#include "cli/command_line.h"
#include "cli/commands/command.h"
#include "cli/commands/command_help.h"
#include "cli/console_mode.h"
#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/help_style.h"
#include "cli/terminal_size.h"
#include "cli/usage_errors.h"
#include "link/target_texts.h"
#include "packaging/embedded_firmware.h"
#include "packaging/resources.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// The program's version and the version of the firmware it carries.
std::string VersionsText() {
    // The answer is "none" when the executable carries no version text and "unreadable" when
    // reading it raises a system error. That error is absorbed here so that didfw can still report
    // its own version.
    std::string embedded = "none";
    try {
        if (const auto text = ReadEmbeddedFirmware(RunningExecutableFile()).versionText) {
            embedded = *text;
        }
    } catch (const std::system_error&) {
        embedded = "unreadable";
    }
    const std::string program = GetProgramVersion();
    return "didfw " + (program.empty() ? std::string("(unknown version)") : program) +
           "\nembedded firmware " + embedded;
}

// Reads the command line into the commands' options; the status to end with when there is nothing to run
// (help, the version, a command line that is wrong).
std::optional<int> ParseCommandLine(CLI::App& app, const std::vector<std::string>& arguments, int argc,
                                    char** argv) {
    // Without a command, what there is to do, as a reminder; still a command line that does nothing.
    if (argc == 1) {
        std::cout << app.help() << std::flush;
        return ExitUsage;
    }
    if (const auto unknown = UnknownCommandMessage(app, argv[1])) {
        std::cerr << *unknown << std::endl;
        return ExitUsage;
    }
    // A consumer of the events of update or version learns why they ended also when the command line was
    // wrong.
    const bool events = arguments.size() > 1 && (arguments[1] == "update" || arguments[1] == "version") &&
                        std::ranges::find(arguments, "--json") != arguments.end();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        if (events) {
            WriteErrorEvent(std::cout, "usage", UsageErrorEventText(app, error));
        }
        return ExitUsage;
    } catch (const CTargetError& error) {
        ReportEarlyError(std::cout, std::cerr, events, "usage", error.what());
        return ExitUsage;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    PrepareConsole();
    // CLI11 reads C strings; these point into the UTF-8 arguments, which live until main returns.
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& argument : arguments) {
        utf8Argv.push_back(argument.data());
    }
    utf8Argv.push_back(nullptr);
    argv = utf8Argv.data();

    CLI::App app{"didfw updates the firmware of KESTA DALI interface devices (DIDs) without a window.",
                 "didfw"};
    app.require_subcommand(1);
    app.footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage, ExitLinkNotOpened,
                               ExitDeviceFailed, ExitDowngradeRefused, ExitCancelled, ExitFileCommandFailed,
                               ExitSomeNotLoaded, ExitOtherFirmware, ExitNotConfirmed, ExitInterrupted}));
    app.set_version_flag("-v,--version", VersionsText,
                         "Show didfw's version and that of the firmware it carries");
    std::vector<SCommand> commands;
    for (const AddCommandFunction addCommand : DidfwCommands()) {
        commands.push_back(addCommand(app));
    }
    ApplyHelpStyle(app);
    app.failure_message(
        [](const CLI::App* parsed, const CLI::Error& error) { return UsageErrorMessage(*parsed, error); });

    if (const std::optional<int> status = ParseCommandLine(app, arguments, argc, argv)) {
        return *status;
    }
    SCommandRun run{app, arguments,
                    CConsole{std::cin, std::cout, std::cerr, IsTerminal(STDERR_FILENO),
                             IsTerminal(STDIN_FILENO) && IsTerminal(STDERR_FILENO)}};
    try {
        for (SCommand& command : commands) {
            if (*command.command) {
                return command.run(run);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    return ExitUsage;
}
