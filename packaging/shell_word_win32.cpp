#include "packaging/shell_word.h"
#include "packaging/windows_command_line.h"

// Quoted the way Windows programs split their command line.
std::string ShellWord(std::string_view word) {
    return QuoteWindowsArgument(word);
}
