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
