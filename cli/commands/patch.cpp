// didfw patch: a copy of an updater that carries another image.
#include "cli/commands/command_help.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/file_commands.h"
#include "common/utf8_path.h"

#include <memory>
#include <string>

namespace {

struct SPatchCommandLine {
    std::string input;
    std::string image;
    std::string version;
    std::string output;
};

} // namespace

SCommand AddPatchCommand(CLI::App& app) {
    auto line = std::make_shared<SPatchCommandLine>();
    auto* command = app.add_subcommand(
        "patch", "Write a copy of an updater executable that carries another image and version");
    command->add_option("--exe", line->input, "The updater executable to copy (a regular file)")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--image", line->image,
                     "The plain image file to embed; it must pass the check of a load")
        ->type_name("FILE")
        ->required();
    command
        ->add_option("--version", line->version,
                     "The version text of that image: three numbers from 0 to 255, such as 3.5.0")
        ->type_name("VERSION")
        ->required();
    command
        ->add_option(
            "--output", line->output,
            "Where to write the new executable: a new file, or a regular file it replaces (a link is "
            "followed); never --exe or --image")
        ->type_name("FILE")
        ->required();
    command->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitFileCommandFailed}));
    return {command, [line](SCommandRun& run) {
                return RunPatch(PathFromUtf8(line->input), line->image, line->version,
                                PathFromUtf8(line->output), run.console);
            }};
}
