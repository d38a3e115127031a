// didfw discover: the Ethernet interfaces on the local networks.
#include "cli/commands/command_help.h"
#include "cli/commands/command_results.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/listing_commands.h"

#include <memory>

namespace {

struct SDiscoverCommandLine {
    int waitMs = 500;
    bool json = false;
};

} // namespace

SCommand AddDiscoverCommand(CLI::App& app) {
    auto line = std::make_shared<SDiscoverCommandLine>();
    auto* command =
        app.add_subcommand("discover", "Find Ethernet DALI interfaces on the local networks (UDP broadcast)");
    command
        ->add_option("--timeout", line->waitMs,
                     "Milliseconds each of the 5 probe rounds waits for a first answer, and collection waits "
                     "after the last one, from 50 to 60000; whatever keeps arriving, discover ends 10 times "
                     "this long after it began")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(50, 60000));
    command->add_flag("--json", line->json, "Print the units found as one JSON array on standard output");
    command->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage}));
    return {command, [line](SCommandRun& run) {
                return ResultWritten(RunDiscover(line->waitMs, line->json, run.console), run.console.out);
            }};
}
