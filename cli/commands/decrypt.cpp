// didfw decrypt: an encrypted image back into its plain form.
#include "cli/commands/command_help.h"
#include "cli/commands/commands.h"
#include "cli/exit_codes.h"
#include "cli/file_commands.h"

#include <memory>
#include <string>

namespace {

struct SDecryptCommandLine {
    std::string file;
    bool force = false;
};

} // namespace

SCommand AddDecryptCommand(CLI::App& app) {
    auto line = std::make_shared<SDecryptCommandLine>();
    auto* command = app.add_subcommand("decrypt", "Decrypt FILE into FILE.rec (the extension replaced)");
    command->add_option("FILE", line->file, "The encrypted image file")->required();
    command->add_flag("--force", line->force,
                      "Write the result even when it does not begin as an image does (a file never "
                      "encrypted, or under another passphrase)");
    command->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitFileCommandFailed}));
    return {command, [line](SCommandRun& run) { return RunDecrypt(line->file, line->force, run.console); }};
}
