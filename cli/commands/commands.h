#pragma once

#include "cli/commands/command.h"

// Each command of didfw in its own file: what it does, its options and help, and how it runs.
SCommand AddUpdateCommand(CLI::App& app);
SCommand AddVersionCommand(CLI::App& app);
SCommand AddCheckCommand(CLI::App& app);
SCommand AddInfoCommand(CLI::App& app);
SCommand AddPortsCommand(CLI::App& app);
SCommand AddDiscoverCommand(CLI::App& app);
SCommand AddEncryptCommand(CLI::App& app);
SCommand AddDecryptCommand(CLI::App& app);
SCommand AddPatchCommand(CLI::App& app);
SCommand AddHelpCommand(CLI::App& app);
