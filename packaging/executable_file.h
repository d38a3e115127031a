#pragma once

#include "common/exception.h"
#include "packaging/resources.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// A file that is not an executable of a kind an updater can be, or not a whole one. The text names the
// file and says what it is not and why: "/etc/passwd is not an updater executable: it is neither a Linux
// executable (ELF) nor a Windows executable (PE)."
class CNotAnExecutableError : public CException {
public:
    using CException::CException;
};

// What a checked reading of one executable file found: its resources, or why it is no whole executable.
struct CCheckedResources {
    CResourceTable resources; // empty for a whole executable that carries none
    std::string problem;      // empty when the file is whole: "its resource table is damaged: ..."
};

// One kind of executable file that can carry the updater's resources. Every place that tells the kinds
// apart takes them from ExecutableKinds(), so that another kind is one more row there.
struct CExecutableKind {
    std::string_view name; // as messages name it: "a Linux executable (ELF)"
    // This system's own kind, whose resources it writes: the only kind re-packaging here takes.
    bool ownSystem;
    // True when the first bytes of a file (kExecutableStartLength of them, or all of a shorter file) begin as
    // this kind does.
    bool (*begins)(std::span<const std::uint8_t> start);
    // Reads a file that begins as this kind does, checked whole. Throws std::system_error when the file
    // cannot be read.
    CCheckedResources (*read)(const std::filesystem::path& file);
};

inline constexpr std::size_t kExecutableStartLength = 4;

// The kinds this system reads, its own first: Linux reads its own (ELF) and Windows' (PE), Windows its own.
std::span<const CExecutableKind> ExecutableKinds();

// An executable file read whole and checked.
struct CExecutableFile {
    const CExecutableKind* kind = nullptr;
    CResourceTable resources; // empty when it carries none
};

// Reads an executable file of any kind this system reads, with its resources. Throws CNotAnExecutableError
// when the file is no executable of these kinds or not a whole one (cut short, or with a damaged resource
// table), std::system_error when it cannot be read.
CExecutableFile ReadExecutableFile(const std::filesystem::path& file);

// The same for a file that is to be copied with new resources: it must also be of this system's own kind.
// Called before anything is copied, so that a file that is no updater (a large sparse file, a document) is
// never copied. Throws as ReadExecutableFile does.
CExecutableFile CheckPatchableExecutable(const std::filesystem::path& file);
