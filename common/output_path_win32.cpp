#include "common/output_path_system.h"

#include <array>
#include <cwctype>
#include <string_view>

namespace {

// Names Windows gives to devices in every folder, with or without an extension (NUL.txt is NUL too).
constexpr std::array<std::wstring_view, 24> kDeviceNames = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3",   L"COM4",
    L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2",   L"LPT3",
    L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9", L"CONIN$", L"CONOUT$"};

} // namespace

std::optional<std::string> SystemOutputRefusal(const std::filesystem::path& path,
                                               const std::filesystem::file_status&) {
    const std::wstring& text = path.native();
    // \\.\COM3, \\.\pipe\name and the like name devices and pipes, never files.
    if (text.starts_with(L"\\\\.\\") || text.starts_with(L"//./")) {
        return "a device";
    }
    std::wstring stem = path.filename().wstring();
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L':')) {
        stem.pop_back();
    }
    for (wchar_t& character : stem) {
        character = static_cast<wchar_t>(std::towupper(character));
    }
    for (const std::wstring_view device : kDeviceNames) {
        if (stem == device) {
            return "a device";
        }
    }
    return std::nullopt;
}
