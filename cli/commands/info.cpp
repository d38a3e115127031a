// didfw info: what an updater executable carries.
#include "cli/commands/command_help.h"
#include "cli/commands/command_results.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/image_commands.h"
#include "common/utf8_path.h"
#include "packaging/resources.h"

#include <memory>
#include <string>

namespace {

// info reads an executable before the image it carries: its status 3 also stands for a file that is none.
constexpr const char* kNoUpdaterExecutable =
    "the file is no updater executable or no whole one, or the image it carries is malformed or damaged";

struct SInfoCommandLine {
    std::string executable;
    bool json = false;
};

} // namespace

SCommand AddInfoCommand(CLI::App& app) {
    auto line = std::make_shared<SInfoCommandLine>();
    auto* command = app.add_subcommand(
        "info", "Show what an updater executable carries (didfw itself by default), or why a file is none");
    command->add_option("EXECUTABLE", line->executable, "An updater executable");
    command->add_flag("--json", line->json, "Print the description as one JSON object on standard output");
    command->footer(
        ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage}, true, kNoUpdaterExecutable));
    return {command, [line](SCommandRun& run) {
                return ResultWritten(RunInfo(line->executable.empty() ? RunningExecutablePath()
                                                                      : PathFromUtf8(line->executable),
                                             line->json, run.console),
                                     run.console.out);
            }};
}
