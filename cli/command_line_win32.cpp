/*
 * Reads the arguments anew from the wide command line and converts them to UTF-8, turning Windows
 * help switches into the one the parser knows.
 */
#include "cli/command_line.h"
#include "common/wide_text_win32.h"

#include <initializer_list>
#include <memory>
#include <string_view>
#include <windows.h>
// Needs the types windows.h declares.
#include <shellapi.h>

namespace {

// CommandLineToArgvW returns the pointers and their strings as one block, freed by a single
// LocalFree.
struct TLocalFree {
    void operator()(LPWSTR* block) const { ::LocalFree(block); }
};

// Windows programs give their help for "/?" (also "-?" and "/help", in any case).
bool IsWindowsHelpSwitch(std::wstring_view argument) {
    for (const std::wstring_view help : {L"/?", L"-?", L"/help"}) {
        if (argument.size() == help.size() &&
            ::CompareStringOrdinal(argument.data(), static_cast<int>(argument.size()), help.data(),
                                   static_cast<int>(help.size()), TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, TLocalFree> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
    // If the split fails or disagrees with the runtime's count, the arguments of main are used
    // unchanged.
    if (!wide || count != argc) {
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int index = 0; index < count; ++index) {
        const std::wstring_view argument = wide.get()[index];
        // Index 0 is the program's name and is never replaced.
        arguments.push_back(index > 0 && IsWindowsHelpSwitch(argument) ? "--help" : Utf8FromWide(argument));
    }
    return arguments;
}
