// didfw encrypt: a plain image into the form the updaters embed.
#include "cli/commands/command_help.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/file_commands.h"

#include <memory>
#include <string>

SCommand AddEncryptCommand(CLI::App& app) {
    auto file = std::make_shared<std::string>();
    auto* command = app.add_subcommand("encrypt", "Encrypt FILE into FILE.enc (the extension replaced)");
    command->add_option("FILE", *file, "The plain image file")->required();
    command->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitFileCommandFailed}));
    return {command, [file](SCommandRun& run) { return RunEncrypt(*file, run.console); }};
}
