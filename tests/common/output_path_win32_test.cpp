// Names that Windows gives to devices in every folder: a file renamed over them would never be written.
#include "common/output_path.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputPathOnWindows, DeviceNamesAreRefusedAndFileNamesAreNot) {
    for (const wchar_t* name : {L"NUL", L"nul.json", L"C:\\reports\\CON", L"COM3", L"lpt1.txt", L"CONOUT$",
                                L"\\\\.\\COM3", L"\\\\.\\pipe\\didfw"}) {
        EXPECT_THROW(ResolveOutputPath(name), COutputPathError) << std::filesystem::path(name).string();
    }
    for (const wchar_t* name : {L"report.json", L"CONSOLE.txt", L"COM10.txt", L"nullable.json"}) {
        EXPECT_EQ(ResolveOutputPath(name), std::filesystem::path(name))
            << std::filesystem::path(name).string();
    }
}

} // namespace
