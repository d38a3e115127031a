#include "cli/commands/command.h"
#include "cli/commands/commands.h"

#include <array>

namespace {

constexpr std::array<AddCommandFunction, 10> kCommands{
    &AddUpdateCommand,   &AddVersionCommand, &AddCheckCommand,   &AddInfoCommand,  &AddPortsCommand,
    &AddDiscoverCommand, &AddEncryptCommand, &AddDecryptCommand, &AddPatchCommand, &AddHelpCommand,
};

} // namespace

std::span<const AddCommandFunction> DidfwCommands() {
    return kCommands;
}
