#pragma once

// Arguments and how they stand on a Windows command line; the Windows tests also split each one back with
// the system's own CommandLineToArgvW.

namespace packaging_test {

struct CQuotingCase {
    const char* name;
    const char* argument;
    const char* quoted;
};

inline constexpr CQuotingCase kQuotingCases[] = {
    {"plain path", "C:\\Tools\\Updater.exe", "C:\\Tools\\Updater.exe"},
    {"path with blanks", "C:\\Program Files\\KESTA\\didfw.exe", "\"C:\\Program Files\\KESTA\\didfw.exe\""},
    {"empty", "", "\"\""},
    {"tab", "a\tb", "\"a\tb\""},
    {"quote inside", "say \"hi\"", "\"say \\\"hi\\\"\""},
    {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"backslashes at the end of a quoted one", "C:\\my folder\\", "\"C:\\my folder\\\\\""},
    {"backslashes at the end of a plain one", "C:\\folder\\", "C:\\folder\\"},
    {"switch", "/DeleteOld", "/DeleteOld"},
    {"non-ASCII with a blank", "C:\\\xC3\xA9t\xC3\xA9 2\\x.exe", "\"C:\\\xC3\xA9t\xC3\xA9 2\\x.exe\""},
};

} // namespace packaging_test
