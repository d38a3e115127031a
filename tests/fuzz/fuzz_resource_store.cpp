// Any executable file's tail as a resource store. Raw bytes read as some table or none, without an error
// other than the file's own. A table written by the updater reads back exactly, and one changed byte of it
// makes the store read as either the same table (the byte was program code) or no table at all.
#include "packaging/resources.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One scratch file per fuzzing process, removed when the process ends.
struct CScratchFile {
    fs::path path = fs::temp_directory_path() / ("didfw-fuzz-resources-" + std::to_string(::getpid()));
    ~CScratchFile() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

const fs::path& ScratchFile() {
    static const CScratchFile file;
    return file.path;
}

void WriteBytes(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Splits the input into a program prefix and a table: a byte count for the prefix, then entries of a name
// length (1 to 8, letters) and a data length (up to 63) taken from one byte each.
CResourceTable TableFrom(const std::uint8_t*& data, std::size_t& size) {
    CResourceTable table;
    while (size >= 2 && table.size() < 6) {
        const std::size_t nameLength = 1U + (data[0] & 7U);
        const std::size_t dataLength = std::min<std::size_t>(data[1] & 63U, size - 2);
        std::string name;
        for (std::size_t i = 0; i < nameLength; ++i) {
            name += static_cast<char>('A' + (data[0] + i * 7U) % 26U);
        }
        table[name] = std::vector<std::uint8_t>(data + 2, data + 2 + dataLength);
        data += 2 + dataLength;
        size -= 2 + dataLength;
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& file = ScratchFile();
    if (size == 0 || (data[0] & 1U) == 0) {
        WriteBytes(file, data, size);
        const CResourceTable table = ReadResources(file);
        for (const auto& [name, bytes] : table) {
            if (name.empty() || name.size() > 255 || ReadResource(file, name) != bytes) {
                std::abort();
            }
        }
        return 0;
    }

    const std::size_t flipAt = size > 2 ? (std::size_t{data[1]} << 8U | data[2]) : 0;
    const std::size_t programSize = std::min<std::size_t>(size > 3 ? data[3] : 0, size);
    const std::uint8_t* rest = data + std::min<std::size_t>(4, size);
    std::size_t restSize = size - std::min<std::size_t>(4, size);
    const std::size_t program = std::min(programSize, restSize);
    WriteBytes(file, rest, program);
    rest += program;
    restSize -= program;
    const CResourceTable table = TableFrom(rest, restSize);

    WriteResources(file, table);
    if (ReadResources(file) != table) {
        std::abort();
    }
    auto bytes = ReadBytes(file);
    if (bytes.empty()) {
        return 0;
    }
    const std::size_t at = flipAt % bytes.size();
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const CResourceTable damaged = ReadResources(file);
    const bool inProgram = at < program;
    // The footer's reserved word carries nothing, so a change there may leave the table readable.
    const std::size_t reservedAt = bytes.size() - 64 + 12;
    const bool inReserved = bytes.size() >= 64 && at >= reservedAt && at < reservedAt + 4;
    if (inReserved  ? (!damaged.empty() && damaged != table)
        : inProgram ? damaged != table
                    : !damaged.empty()) {
        std::abort();
    }
    return 0;
}
