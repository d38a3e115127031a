/*
 * Copies the arguments byte for byte, without conversion, and joins such a list into one line that
 * a POSIX shell splits into the same arguments again.
 */
#include "cli/command_line.h"

#include <string_view>

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

// Each argument that is more than plain characters goes in single quotes.
std::string RetypedCommandLine(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string_view argument : arguments) {
        if (!command.empty()) {
            command += ' ';
        }
        // An empty argument counts as not plain: without its quotes it would vanish from the line.
        const bool plain =
            !argument.empty() &&
            argument.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm"
                                       "nopqrstuvwxyz0123456789_./:=@%+,-") == std::string_view::npos;
        if (plain) {
            command += argument;
            continue;
        }
        command += '\'';
        for (const char character : argument) {
            // Nothing can be escaped inside single quotes, so a quote closes them, adds \' and
            // reopens them: it's becomes 'it'\''s'.
            command += character == '\'' ? std::string("'\\''") : std::string(1, character);
        }
        command += '\'';
    }
    return command;
}
