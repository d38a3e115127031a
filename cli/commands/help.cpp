// didfw help [COMMAND]: the help of didfw or of one command, as --help shows it.
#include "cli/commands/command_help.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/usage_errors.h"

#include <iostream>
#include <memory>
#include <string>

SCommand AddHelpCommand(CLI::App& app) {
    auto topic = std::make_shared<std::string>();
    auto* command = app.add_subcommand("help", "Show the commands, or what COMMAND does and takes");
    command->add_option("COMMAND", *topic, "The command");
    command->footer(ExitStatusHelp({ExitSuccess, ExitUsage}, false));
    return {command, [topic](SCommandRun& run) {
                const CLI::App& didfw = run.app;
                if (topic->empty()) {
                    std::cout << didfw.get_formatter()->make_help(&didfw, didfw.get_name(),
                                                                  CLI::AppFormatMode::Normal)
                              << std::flush;
                    return static_cast<int>(ExitSuccess);
                }
                if (const auto unknown = UnknownCommandMessage(didfw, *topic)) {
                    std::cerr << *unknown << std::endl;
                    return static_cast<int>(ExitUsage);
                }
                std::cout << didfw.get_subcommand(*topic)->help(didfw.get_name()) << std::flush;
                return static_cast<int>(ExitSuccess);
            }};
}
