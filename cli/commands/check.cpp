// didfw check: an image checked as a load would check it, without a device.
#include "cli/commands/command_help.h"
#include "cli/commands/command_options.h"
#include "cli/commands/command_results.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/image_commands.h"
#include "packaging/resources.h"

#include <memory>
#include <string>

namespace {

// The parse writes into these fields through references that CLI11 keeps, and the handler reads
// them later, so the object must stay in one place until the command has run.
struct SCheckCommandLine {
    std::string image;
    bool embedded = false;
    bool json = false;
    CImageCheckOptions options;
};

} // namespace

SCommand AddCheckCommand(CLI::App& app) {
    // Shared with the handler returned below, whose copy keeps the fields alive after this
    // function ends.
    auto line = std::make_shared<SCheckCommandLine>();
    auto* command = app.add_subcommand(
        "check", "Check an image as a load would, without a device, and estimate its load time");
    auto* file = command->add_option("IMAGE", line->image, "The image file");
    auto* embedded = command->add_flag("--embedded", line->embedded, "Check the image inside didfw itself");
    file->excludes(embedded);
    command->add_flag("--json", line->json, "Print the description as one JSON object on standard output");
    AddImageCheckOptions(*command, line->options);
    command->footer(ImageCheckHelp() + "\n\n" +
                    ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage}));
    // The exclusion above refuses both sources together; this refuses neither. It throws during
    // the parse, so the handler never runs without a source.
    command->callback([file, embedded] {
        if (file->count() + embedded->count() == 0) {
            throw CLI::RequiredError("IMAGE or --embedded");
        }
    });
    // With --embedded the image path is passed empty, and the running executable's path goes along
    // in either case.
    return {command, [line](SCommandRun& run) {
                return ResultWritten(RunCheck(line->embedded ? std::string() : line->image,
                                              RunningExecutablePath(), line->options, line->json,
                                              run.console),
                                     run.console.out);
            }};
}
