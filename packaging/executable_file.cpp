#include "packaging/executable_file.h"

#include "common/printable_text.h"
#include "common/system_error.h"
#include "common/utf8_path.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace {

// "a Linux executable (ELF) nor a Windows executable (PE)", "a Windows executable (PE)".
std::string KindNames(std::string_view joint) {
    std::string names;
    const auto kinds = ExecutableKinds();
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        names += (index == 0 ? "" : std::string(joint)) + std::string(kinds[index].name);
    }
    return names;
}

CNotAnExecutableError NotAnUpdater(const std::filesystem::path& file, const std::string& why) {
    // The name comes from the command line and may hold anything.
    return CNotAnExecutableError(PrintableText(Utf8FromPath(file)) + " is not an updater executable: " + why +
                                 ".");
}

} // namespace

CExecutableFile ReadExecutableFile(const std::filesystem::path& file) {
    std::array<std::uint8_t, kExecutableStartLength> start{};
    std::size_t length = 0;
    {
        ClearSystemReason();
        std::ifstream stream(file, std::ios::binary);
        if (!stream.is_open()) {
            throw std::system_error(LastSystemReason(), "Could not read " + Utf8FromPath(file));
        }
        stream.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
        length = static_cast<std::size_t>(stream.gcount());
    }
    const auto kinds = ExecutableKinds();
    const auto kind = std::ranges::find_if(kinds, [&](const CExecutableKind& candidate) {
        return candidate.begins(std::span(start).first(length));
    });
    if (kind == kinds.end()) {
        const std::string names =
            kinds.size() == 1 ? "it is not " + KindNames("") : "it is neither " + KindNames(" nor ");
        throw NotAnUpdater(file, names);
    }
    CCheckedResources read = kind->read(file);
    if (!read.problem.empty()) {
        throw NotAnUpdater(file, read.problem);
    }
    return {&*kind, std::move(read.resources)};
}

CExecutableFile CheckPatchableExecutable(const std::filesystem::path& file) {
    CExecutableFile executable = ReadExecutableFile(file);
    if (!executable.kind->ownSystem) {
        throw CNotAnExecutableError(PrintableText(Utf8FromPath(file)) + " is " +
                                    std::string(executable.kind->name) +
                                    ", whose resources this system does not write: give " +
                                    std::string(ExecutableKinds().front().name) + ".");
    }
    return executable;
}
