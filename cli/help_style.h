#pragma once

#include <CLI/CLI.hpp>

// Gives a command line's help (and so the manual page made from it) the form of a Debian program's:
// "-h, --help", an option's placeholder alone ("--port PORT", not "TEXT=10001" or "INT:INT in [1 - 64]"),
// its default and whether it is required in its description, no parser notes ("Excludes:", "Needs:"),
// and "Commands" for the subcommands. Call it once every option and subcommand has been added.
void ApplyHelpStyle(CLI::App& app);
