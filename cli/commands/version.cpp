// didfw version: the version of the firmware a device runs.
#include "cli/commands/command_help.h"
#include "cli/commands/command_options.h"
#include "cli/commands/command_results.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/update_command.h"

#include <memory>

namespace {

struct SVersionCommandLine {
    CDeviceTarget target;
    STargetOptions targetOptions;
    bool trace = false;
    bool quiet = false;
    bool json = false;
};

} // namespace

SCommand AddVersionCommand(CLI::App& app) {
    auto line = std::make_shared<SVersionCommandLine>();
    auto* command = app.add_subcommand("version", "Show the version of the firmware a device runs");
    AddTargetOptions(*command, line->targetOptions, line->target);
    // It only asks the device: an interrupt erases nothing.
    command->footer(ExitStatusHelp(
        {ExitSuccess, ExitFailure, ExitUsage, ExitLinkNotOpened, ExitDeviceFailed, ExitInterrupted}, false));
    command->add_flag("--trace", line->trace, "Show every byte sent and received on standard error");
    command->add_flag("-q,--quiet", line->quiet, "Print only the version or the error");
    command->add_flag("--json", line->json, "Print one JSON object per event on standard output");
    return {command, [line](SCommandRun& run) {
                InstallLoadSignals(line->json);
                return ResultWritten(
                    RunVersion(line->target, line->trace, line->json, line->quiet, run.console),
                    run.console.out);
            }};
}
