#pragma once

#include <string>
#include <string_view>

// The window's text is UTF-8 inside and UTF-16 at the Win32 calls. Invalid sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
