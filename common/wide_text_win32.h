#pragma once

// Windows only: the _win32 files meet the system's wide (UTF-16) calls through these, as the
// program's own text is UTF-8.

#include <string>
#include <string_view>

// UTF-16 text as UTF-8; a unit that is no valid UTF-16 becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// UTF-8 text as UTF-16; a byte that is no valid UTF-8 becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
