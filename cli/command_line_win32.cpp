#include "cli/command_line.h"
#include "common/wide_text_win32.h"

#include <memory>
#include <string_view>
#include <windows.h>
// Needs the types windows.h declares.
#include <shellapi.h>

namespace {

struct TLocalFree {
    void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, TLocalFree> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!wide || count != argc) {
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int index = 0; index < count; ++index) {
        arguments.push_back(Utf8FromWide(wide.get()[index]));
    }
    return arguments;
}

// A word with spaces or quotes goes in double quotes, with the backslashes before a quote doubled, as
// Windows programs split their command line.
std::string ShellWord(std::string_view word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) {
        return std::string(word);
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : word) {
        if (character == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}
