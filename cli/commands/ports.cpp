// didfw ports: the serial ports of this computer.
#include "cli/commands/command_help.h"
#include "cli/commands/command_results.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/listing_commands.h"

#include <memory>

SCommand AddPortsCommand(CLI::App& app) {
    auto json = std::make_shared<bool>(false);
    auto* command = app.add_subcommand("ports", "List the serial ports");
    command->add_flag("--json", *json, "Print the ports as one JSON array on standard output");
    command->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage}));
    return {command, [json](SCommandRun& run) {
                return ResultWritten(RunPorts(*json, run.console), run.console.out);
            }};
}
