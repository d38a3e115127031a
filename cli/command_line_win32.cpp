#include "cli/command_line.h"

#include <memory>
#include <string_view>
#include <windows.h>
// Needs the types windows.h declares.
#include <shellapi.h>

namespace {

std::string Utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size,
                          nullptr, nullptr);
    return converted;
}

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
        arguments.push_back(Utf8(wide.get()[index]));
    }
    return arguments;
}

// Arguments with spaces or quotes go in double quotes, with the backslashes before a quote doubled, as
// Windows programs split their command line.
std::string RetypedCommandLine(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string_view argument : arguments) {
        if (!command.empty()) {
            command += ' ';
        }
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) {
            command += argument;
            continue;
        }
        command += '"';
        std::size_t backslashes = 0;
        for (const char character : argument) {
            if (character == '\\') {
                ++backslashes;
                continue;
            }
            command.append(character == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            command += character;
        }
        command.append(backslashes * 2, '\\');
        command += '"';
    }
    return command;
}
