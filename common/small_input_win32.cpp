#include "common/small_input.h"
#include "common/small_input_system.h"
#include "common/windows_error_win32.h"

#include <array>
#include <system_error>
#include <windows.h>

bool IsStandardInput(const std::filesystem::path&) {
    // Windows has no name for standard input other than "-".
    return false;
}

std::string ReadStandardInput(std::size_t limit) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string content;
    std::array<char, 65536> buffer{};
    while (content.size() <= limit) {
        DWORD got = 0;
        if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            // The writing end of a pipe that closed is its end, not a failure.
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                break;
            }
            throw WindowsError(GetLastError(), "Could not read standard input");
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.data(), got);
    }
    return content;
}

std::filesystem::path StandardInputPath() {
    return {};
}
