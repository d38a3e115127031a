#include "packaging/atomic_file.h"
#include "packaging/elf_file.h"
#include "packaging/executable_file.h"
#include "packaging/pe_resources.h"
#include "packaging/resources.h"
#include "packaging/sha256.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

// The resources travel in a table appended to the executable file, after every byte that Linux maps to
// start the program, so the program runs the same with or without them:
//
//   program bytes | table | footer (64 bytes, at the very end of the file)
//   table:  count (u32), then per resource: name length (u16, 1..255), name (ASCII),
//           data length (u64), data
//   footer: magic "DIDFWRSC" (8 bytes), format version (u32, 1), reserved (u32, 0),
//           table offset (u64), table size (u64), SHA-256 of the table (32 bytes)
//
// Numbers are little-endian. A store is read only when the footer's magic and version match, offset +
// size + footer end exactly at the end of the file, the table is at most 128 MiB, the digest matches and
// every entry lies within the table with no name twice; anything else reads as a file without resources.
// Stripping an executable drops the table.

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'D', 'I', 'D', 'F', 'W', 'R', 'S', 'C'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kFooterSize = 64;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kSmallestEntry = 2 + 1 + 8;
// A table holds one firmware image (re-packaging takes at most 64 MiB) and two short texts; a footer that
// claims more is not believed, so a hostile file cannot make us read and hold gigabytes.
constexpr std::uint64_t kMaxTableSize = std::uint64_t{128} * 1024 * 1024;

struct CStore {
    std::uint64_t programSize = 0; // bytes before the table: the whole file when it has no table
    CResourceTable resources;
    bool hasTable = false;
};

// Reads little-endian fields from a byte range and says when one would run past its end.
class CFieldReader {
public:
    explicit CFieldReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Remaining() const noexcept { return bytes_.size(); }

    template <typename Number>
    bool Read(Number& value) {
        if (bytes_.size() < sizeof(Number)) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < sizeof(Number); ++i) {
            value = static_cast<Number>(value | static_cast<Number>(Number{bytes_[i]} << (8 * i)));
        }
        bytes_ = bytes_.subspan(sizeof(Number));
        return true;
    }

    bool Read(std::size_t count, std::span<const std::uint8_t>& out) {
        if (bytes_.size() < count) {
            return false;
        }
        out = bytes_.first(count);
        bytes_ = bytes_.subspan(count);
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

template <typename Number>
void Append(std::vector<std::uint8_t>& out, Number value) {
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::system_error ReadError(const std::filesystem::path& file) {
    return {errno != 0 ? errno : EIO, std::generic_category(), "Could not read " + file.string()};
}

std::ifstream OpenForReading(const std::filesystem::path& file) {
    errno = 0;
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open()) {
        throw ReadError(file);
    }
    return stream;
}

bool ReadExactly(std::istream& stream, std::uint64_t offset, std::span<std::uint8_t> out) {
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<std::size_t>(stream.gcount()) == out.size();
}

std::optional<CResourceTable> ParseTable(std::span<const std::uint8_t> table) {
    CFieldReader reader(table);
    std::uint32_t count = 0;
    if (!reader.Read(count) || count > reader.Remaining() / kSmallestEntry) {
        return std::nullopt;
    }
    CResourceTable resources;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        std::uint16_t nameLength = 0;
        std::span<const std::uint8_t> name;
        std::uint64_t dataLength = 0;
        std::span<const std::uint8_t> data;
        if (!reader.Read(nameLength) || nameLength == 0 || nameLength > kMaxNameLength ||
            !reader.Read(nameLength, name) || !reader.Read(dataLength) || dataLength > reader.Remaining() ||
            !reader.Read(static_cast<std::size_t>(dataLength), data)) {
            return std::nullopt;
        }
        const auto [where, added] =
            resources.try_emplace(std::string(name.begin(), name.end()), data.begin(), data.end());
        if (!added) {
            return std::nullopt;
        }
    }
    if (reader.Remaining() != 0) {
        return std::nullopt;
    }
    return resources;
}

// The file's store, or the whole file as program bytes when it carries none or a damaged one; for a
// damaged one (its footer is there, the rest does not hold) problem, when given, says what is wrong.
CStore ReadStore(std::ifstream& file, const std::filesystem::path& path, std::string* problem = nullptr) {
    const auto damaged = [problem](const std::string& why) {
        if (problem != nullptr) {
            *problem = "its resource table is damaged: " + why;
        }
    };
    // An earlier short read (a file under two bytes) leaves the stream failed, which no seek undoes.
    file.clear();
    file.seekg(0, std::ios::end);
    const auto end = file.tellg();
    if (end == std::streampos(-1)) {
        throw ReadError(path);
    }
    const auto fileSize = static_cast<std::uint64_t>(end);
    CStore none{fileSize, {}};
    if (fileSize < kFooterSize) {
        return none;
    }

    std::array<std::uint8_t, kFooterSize> footer{};
    if (!ReadExactly(file, fileSize - kFooterSize, footer)) {
        throw ReadError(path);
    }
    CFieldReader reader(footer);
    std::span<const std::uint8_t> magic;
    std::uint32_t version = 0;
    std::uint32_t reserved = 0;
    std::uint64_t tableOffset = 0;
    std::uint64_t tableSize = 0;
    std::span<const std::uint8_t> digest;
    reader.Read(kMagic.size(), magic);
    reader.Read(version);
    reader.Read(reserved);
    reader.Read(tableOffset);
    reader.Read(tableSize);
    reader.Read(32, digest);
    // Every size is checked against the file before anything is allocated for it.
    const std::uint64_t storeEnd = fileSize - kFooterSize;
    if (!std::ranges::equal(magic, kMagic)) {
        return none;
    }
    if (version != kFormatVersion) {
        damaged("its footer is of format " + std::to_string(version) + ", which this program does not read");
        return none;
    }
    if (tableOffset > storeEnd || tableSize != storeEnd - tableOffset) {
        damaged("its footer places the table where the file does not hold it");
        return none;
    }
    if (tableSize > kMaxTableSize) {
        damaged("its footer gives a table of " + std::to_string(tableSize) +
                " bytes, more than any updater carries");
        return none;
    }

    std::vector<std::uint8_t> table(static_cast<std::size_t>(tableSize));
    if (!ReadExactly(file, tableOffset, table)) {
        throw ReadError(path);
    }
    if (!std::ranges::equal(Sha256(table), digest)) {
        damaged("its SHA-256 digest does not match its bytes");
        return none;
    }
    auto resources = ParseTable(table);
    if (!resources) {
        damaged("its entries do not fit the table");
        return none;
    }
    return {tableOffset, std::move(*resources), true};
}

std::vector<std::uint8_t> BuildTrailer(const CResourceTable& resources, std::uint64_t tableOffset) {
    std::vector<std::uint8_t> table;
    Append(table, static_cast<std::uint32_t>(resources.size()));
    for (const auto& [name, data] : resources) {
        if (name.empty() || name.size() > kMaxNameLength) {
            throw std::invalid_argument("A resource name must have 1 to 255 characters: \"" + name + "\".");
        }
        Append(table, static_cast<std::uint16_t>(name.size()));
        table.insert(table.end(), name.begin(), name.end());
        Append(table, static_cast<std::uint64_t>(data.size()));
        table.insert(table.end(), data.begin(), data.end());
    }
    const auto digest = Sha256(table);
    const auto tableSize = static_cast<std::uint64_t>(table.size());
    table.insert(table.end(), kMagic.begin(), kMagic.end());
    Append(table, kFormatVersion);
    Append(table, std::uint32_t{0});
    Append(table, tableOffset);
    Append(table, tableSize);
    table.insert(table.end(), digest.begin(), digest.end());
    return table;
}

// An ELF file with its table, checked whole: the program before the table ends where its ELF headers say.
CCheckedResources ReadElfExecutable(const std::filesystem::path& path) {
    auto file = OpenForReading(path);
    CCheckedResources read;
    CStore store = ReadStore(file, path, &read.problem);
    if (!read.problem.empty()) {
        return read;
    }
    const auto programSize = ElfProgramSize(file, store.programSize, read.problem);
    if (!programSize) {
        if (file.bad()) {
            throw ReadError(path);
        }
        return read;
    }
    // Nothing follows a linked program; what does is a table whose end, and with it the footer, is lost.
    if (!store.hasTable && *programSize < store.programSize) {
        read.problem = "its resource table is damaged or cut short: " +
                       std::to_string(store.programSize - *programSize) +
                       " bytes follow its program, and they are no resource table";
        return read;
    }
    read.resources = std::move(store.resources);
    return read;
}

constexpr CExecutableKind kExecutableKinds[] = {
    {"a Linux executable (ELF)", true, &BeginsAsElfFile, &ReadElfExecutable},
    {"a Windows executable (PE)", false, &BeginsAsPeFile, &ReadPeExecutable},
};

} // namespace

std::span<const CExecutableKind> ExecutableKinds() {
    return kExecutableKinds;
}

CResourceTable ReadResources(const std::filesystem::path& executable) {
    // A Windows updater carries them in its resource section, which is read here too.
    if (auto resources = ReadPeFileResources(executable)) {
        return std::move(*resources);
    }
    auto file = OpenForReading(executable);
    return ReadStore(file, executable).resources;
}

void WriteResources(const std::filesystem::path& executable, const CResourceTable& changes) {
    WriteResources(executable, changes, executable);
}

void WriteResources(const std::filesystem::path& source, const CResourceTable& changes,
                    const std::filesystem::path& destination) {
    auto file = OpenForReading(source);
    std::array<std::uint8_t, 2> start{};
    if (ReadExactly(file, 0, start) && BeginsAsPeFile(start)) {
        // A table behind a Windows executable would never be read: its resource section counts.
        throw std::system_error(std::make_error_code(std::errc::not_supported),
                                source.string() +
                                    " is a Windows executable, whose resources are written on Windows");
    }
    CStore store = ReadStore(file, source);
    for (const auto& [name, data] : changes) {
        store.resources.insert_or_assign(name, data);
    }
    const auto trailer = BuildTrailer(store.resources, store.programSize);

    CAtomicFile output(destination, std::filesystem::status(source).permissions());
    file.clear();
    file.seekg(0);
    std::vector<char> buffer(std::size_t{1024} * 1024);
    for (std::uint64_t remaining = store.programSize; remaining > 0;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
        file.read(buffer.data(), static_cast<std::streamsize>(count));
        if (static_cast<std::size_t>(file.gcount()) != count) {
            throw ReadError(source);
        }
        output.Stream().write(buffer.data(), static_cast<std::streamsize>(count));
        remaining -= count;
    }
    output.Stream().write(reinterpret_cast<const char*>(trailer.data()),
                          static_cast<std::streamsize>(trailer.size()));
    output.Commit();
}
