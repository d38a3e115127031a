// console_code_page.exe: prints the output code page of the console it runs in, for the Linux-side Wine
// tests that check that didfw.exe leaves the code page as the user set it. A Windows program of its own,
// not a test.

#include <cstdio>
#include <windows.h>

int main() {
    std::printf("output code page %u\n", GetConsoleOutputCP());
    return 0;
}
