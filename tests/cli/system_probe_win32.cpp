// system_probe.exe: tells the Linux-side Wine tests what the system says, so that they can hold didfw.exe's
// output against the system's own answers. A Windows program of its own, not a test.
// Usage: system_probe.exe code-page     the output code page of the console it runs in
//        system_probe.exe message CODE  the system's message for an error code (FormatMessageW), in UTF-8

#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"code-page") == 0) {
        std::printf("output code page %u\n", GetConsoleOutputCP());
        return 0;
    }
    if (argc == 3 && std::wcscmp(argv[1], L"message") == 0) {
        wchar_t text[512] = {};
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)), 0, text, 512, nullptr);
        std::string utf8(std::size_t{length} * 3 + 1, '\0');
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(size > 0 ? size : 0));
        // As it is, line break included: the caller takes what it needs.
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        return length > 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: system_probe.exe code-page | message CODE\n");
    return 2;
}
