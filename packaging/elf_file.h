#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

// Linux executables are ELF files. Only their headers are read here: enough to tell how many bytes of the
// file the program itself takes, so that a file cut short, or bytes behind the program that are no
// resource table of ours, can be told. The bytes are treated as hostile: every offset and size is checked
// against the file.

// True when the bytes begin as an ELF file does ("\x7F" "ELF").
bool BeginsAsElfFile(std::span<const std::uint8_t> start);

// The bytes of the file that its ELF headers describe: the headers, the program and section header tables
// and every segment and section with bytes in the file, all of which must lie within the first size bytes
// of the stream. Nothing when they do not; problem then says why ("it is cut short: ..."). Throws
// std::ios_base::failure when the stream cannot be read.
std::optional<std::uint64_t> ElfProgramSize(std::istream& file, std::uint64_t size, std::string& problem);
