#pragma once

#include <string>
#include <string_view>

// The characters that end a folder in a file name: "/" on POSIX systems; "\", "/" and a drive's ":" on
// Windows.
inline constexpr std::string_view kPosixPathSeparators = "/";
inline constexpr std::string_view kWindowsPathSeparators = "\\/:";

// The separators of the system the program runs on.
std::string_view PathSeparators() noexcept;

// Replaces the extension of fileName (from the last '.' after the last separator, dot included) by
// newExtension, or appends newExtension when the name has no such dot.
// "/fw/image.s37" + ".enc" gives "/fw/image.enc"; "/fw.old/image" + ".enc" gives "/fw.old/image.enc";
// with Windows' separators "C:\fw.old\image" + ".enc" gives "C:\fw.old\image.enc".
std::string ReplaceExtension(std::string_view fileName, std::string_view newExtension,
                             std::string_view separators = PathSeparators());
