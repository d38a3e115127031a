#include "packaging/pe_resources.h"

#include "common/system_error.h"
#include "common/utf8_path.h"
#include "packaging/utf16.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <system_error>

// The layout is the one of Microsoft's PE format: a DOS header whose e_lfanew (at 0x3C) points at
// "PE\0\0", the COFF header (20 bytes), the optional header (PE32 or PE32+) with its data directories (the
// third is the resource table), and the section table (40 bytes a section). The resource table is a tree of
// three levels (type, name, language) whose offsets count from the table's start; its leaves give the data
// by RVA. Every number is little-endian.

namespace {

constexpr std::uint32_t kRcdataType = 10;
constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::size_t kDirectoryHeader = 16;
constexpr std::size_t kDirectoryEntry = 8;
constexpr std::size_t kDataEntry = 16;
constexpr std::size_t kSectionHeader = 40;
constexpr std::uint64_t kLargestFile = std::uint64_t{256} * 1024 * 1024;

// Bounds-checked little-endian reads from a byte range: a read that would run past its end gives nothing.
class CBytes {
public:
    explicit CBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Size() const noexcept { return bytes_.size(); }

    std::optional<std::span<const std::uint8_t>> Range(std::uint64_t offset, std::uint64_t size) const {
        if (offset > bytes_.size() || size > bytes_.size() - offset) {
            return std::nullopt;
        }
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }

    template <typename Number>
    std::optional<Number> Read(std::uint64_t offset) const {
        const auto range = Range(offset, sizeof(Number));
        if (!range) {
            return std::nullopt;
        }
        Number value = 0;
        for (std::size_t i = 0; i < sizeof(Number); ++i) {
            value = static_cast<Number>(value | static_cast<Number>(Number{(*range)[i]} << (8 * i)));
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

struct CSection {
    std::uint32_t virtualAddress = 0;
    std::uint32_t size = 0; // the bytes both in the file and in the loaded image
    std::uint32_t fileOffset = 0;
};

// The parts of a PE file that lead to its resources.
struct CImage {
    CBytes file;
    std::vector<CSection> sections;
    CBytes resourceTable{{}}; // from the table's start to the end of its section
};

// The file bytes at an RVA, when a section holds all of them.
std::optional<std::span<const std::uint8_t>> AtRva(const CImage& image, std::uint32_t rva,
                                                   std::uint32_t size) {
    for (const CSection& section : image.sections) {
        if (rva >= section.virtualAddress && rva - section.virtualAddress <= section.size &&
            size <= section.size - (rva - section.virtualAddress)) {
            return image.file.Range(std::uint64_t{section.fileOffset} + (rva - section.virtualAddress), size);
        }
    }
    return std::nullopt;
}

// Keeps the first problem found, the cause of those that follow from it.
void NoteProblem(std::string& problem, std::string why) {
    if (problem.empty()) {
        problem = std::move(why);
    }
}

// The parts of the file that lead to its resources; nothing when it has none or they cannot be reached.
// For a file that is damaged or cut short (not for one without resources) problem says why.
std::optional<CImage> ReadImage(std::span<const std::uint8_t> bytes, std::string& problem) {
    CImage image{CBytes(bytes), {}};
    const CBytes& file = image.file;
    if (!BeginsAsPeFile(bytes)) {
        return std::nullopt;
    }
    const auto peOffset = file.Read<std::uint32_t>(0x3C);
    if (!peOffset || file.Read<std::uint32_t>(*peOffset) != 0x00004550u) { // "PE\0\0"
        problem = "it begins as one does (MZ) but has no PE header";
        return std::nullopt;
    }
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    const auto sectionCount = file.Read<std::uint16_t>(coff + 2);
    const auto optionalSize = file.Read<std::uint16_t>(coff + 16);
    const std::uint64_t optional = coff + 20;
    const auto magic = file.Read<std::uint16_t>(optional);
    if (!sectionCount || !optionalSize || !magic) {
        problem = "it is cut short: it ends inside its PE headers";
        return std::nullopt;
    }
    // Where the directory count and the directories begin: PE32 and PE32+ differ in the fields before.
    std::uint64_t directories = 0;
    if (*magic == 0x10B) {
        directories = 96;
    } else if (*magic == 0x20B) {
        directories = 112;
    } else {
        problem = "its PE header is damaged: it is neither PE32 nor PE32+";
        return std::nullopt;
    }

    // The section table must lie in the file whole; the count is at most 65535, so is the loop.
    const std::uint64_t table = optional + *optionalSize;
    if (!file.Range(table, std::uint64_t{*sectionCount} * kSectionHeader)) {
        problem = "it is cut short: it ends inside its section table";
        return std::nullopt;
    }
    std::uint64_t end = table + std::uint64_t{*sectionCount} * kSectionHeader;
    for (std::uint16_t i = 0; i < *sectionCount; ++i) {
        const std::uint64_t header = table + std::uint64_t{i} * kSectionHeader;
        const auto virtualSize = *file.Read<std::uint32_t>(header + 8);
        const auto virtualAddress = *file.Read<std::uint32_t>(header + 12);
        const auto rawSize = *file.Read<std::uint32_t>(header + 16);
        const auto rawOffset = *file.Read<std::uint32_t>(header + 20);
        end = std::max(end, std::uint64_t{rawOffset} + rawSize);
        // Only bytes that are both in the file and in the loaded image count; the loader zero-fills the
        // rest, which holds nothing we read.
        std::uint64_t size = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        if (rawOffset >= file.Size()) {
            size = 0;
        }
        size = std::min<std::uint64_t>(size, file.Size() - std::min<std::uint64_t>(rawOffset, file.Size()));
        if (std::uint64_t{virtualAddress} + size > 0xFFFFFFFFu) {
            continue;
        }
        image.sections.push_back({virtualAddress, static_cast<std::uint32_t>(size), rawOffset});
    }
    // What a file cut short still holds whole is read all the same; only the checked reading refuses it.
    if (end > file.Size()) {
        problem = "it is cut short: its sections need " + std::to_string(end) + " bytes, but it holds only " +
                  std::to_string(file.Size());
    }

    const auto directoryCount = file.Read<std::uint32_t>(optional + directories - 4);
    constexpr std::uint64_t kResourceDirectory = 2;
    const std::uint64_t resourceEntry = directories + kResourceDirectory * 8;
    if (!directoryCount || *directoryCount <= kResourceDirectory || resourceEntry + 8 > *optionalSize) {
        return std::nullopt;
    }
    const auto resourceRva = file.Read<std::uint32_t>(optional + resourceEntry);
    const auto resourceSize = file.Read<std::uint32_t>(optional + resourceEntry + 4);
    if (!resourceRva || !resourceSize || *resourceRva == 0 || *resourceSize == 0) {
        return std::nullopt;
    }

    // The table's offsets reach to the end of the section that holds it, whatever size the directory claims.
    for (const CSection& section : image.sections) {
        if (*resourceRva >= section.virtualAddress && *resourceRva - section.virtualAddress < section.size) {
            const std::uint32_t start = *resourceRva - section.virtualAddress;
            image.resourceTable =
                CBytes(*file.Range(std::uint64_t{section.fileOffset} + start, section.size - start));
            return image;
        }
    }
    NoteProblem(problem, "its resource directory is damaged: it lies in no section of the file");
    return std::nullopt;
}

struct CEntry {
    bool named = false;
    std::uint32_t id = 0;         // when not named
    std::uint32_t nameOffset = 0; // when named: where its length and UTF-16 units lie in the table
    bool subdirectory = false;
    std::uint32_t offset = 0; // of the subdirectory or the data entry, in the table
};

// What one reading of a resource table may still use. The directories and the data of a sound file do not
// overlap, so it never needs more entries than fit in the table nor more data than the file holds; a file
// whose entries all point at the same large directory or data would otherwise make us work and copy for
// each of them.
struct CBudget {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// The entries of the directory at offset in the resource table; nothing when it does not lie in the table
// or the budget has no room for it.
std::optional<std::vector<CEntry>> ReadDirectory(const CBytes& table, std::uint32_t offset, CBudget& budget) {
    const auto namedCount = table.Read<std::uint16_t>(std::uint64_t{offset} + 12);
    const auto idCount = table.Read<std::uint16_t>(std::uint64_t{offset} + 14);
    if (!namedCount || !idCount) {
        return std::nullopt;
    }
    const std::uint64_t count = std::uint64_t{*namedCount} + *idCount; // at most 131070
    const std::uint64_t first = std::uint64_t{offset} + kDirectoryHeader;
    if (!table.Range(first, count * kDirectoryEntry) || count > budget.entries) {
        return std::nullopt;
    }
    budget.entries -= count;
    std::vector<CEntry> entries(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto name = *table.Read<std::uint32_t>(first + i * kDirectoryEntry);
        const auto target = *table.Read<std::uint32_t>(first + i * kDirectoryEntry + 4);
        CEntry& entry = entries[i];
        entry.named = (name & kHighBit) != 0;
        entry.id = entry.named ? 0 : name;
        entry.nameOffset = entry.named ? name & ~kHighBit : 0;
        entry.subdirectory = (target & kHighBit) != 0;
        entry.offset = target & ~kHighBit;
    }
    return entries;
}

// A named entry's name in UTF-8: a length in UTF-16 units and the units, without a terminator. Nothing
// when it does not lie in the table or is longer than any name the updater uses could be.
std::optional<std::string> NameOf(const CBytes& table, const CEntry& entry) {
    constexpr std::uint16_t kLongestName = 255;
    const auto length = table.Read<std::uint16_t>(entry.nameOffset);
    if (!length || *length == 0 || *length > kLongestName) {
        return std::nullopt;
    }
    const auto units = table.Range(std::uint64_t{entry.nameOffset} + 2, std::uint64_t{*length} * 2);
    if (!units) {
        return std::nullopt;
    }
    return DecodeUtf16Le(std::vector<std::uint8_t>(units->begin(), units->end()));
}

// The data of one resource whose language directory is at the entry: the neutral language (0) when it is
// there, else the lowest language number. The data is counted against the budget.
std::optional<std::span<const std::uint8_t>> ReadLanguages(const CImage& image, const CEntry& name,
                                                           CBudget& budget) {
    if (!name.subdirectory) {
        return std::nullopt;
    }
    const auto languages = ReadDirectory(image.resourceTable, name.offset, budget);
    if (!languages) {
        return std::nullopt;
    }
    const CEntry* chosen = nullptr;
    for (const CEntry& language : *languages) {
        if (!language.named && !language.subdirectory && (chosen == nullptr || language.id < chosen->id)) {
            chosen = &language;
        }
    }
    if (chosen == nullptr || !image.resourceTable.Range(chosen->offset, kDataEntry)) {
        return std::nullopt;
    }
    const auto rva = *image.resourceTable.Read<std::uint32_t>(chosen->offset);
    const auto size = *image.resourceTable.Read<std::uint32_t>(std::uint64_t{chosen->offset} + 4);
    const auto data = AtRva(image, rva, size);
    if (!data || data->size() > budget.bytes) {
        return std::nullopt;
    }
    budget.bytes -= data->size();
    return data;
}

// The name directory of one resource type, when the root lists it.
std::optional<std::vector<CEntry>> ReadType(const CImage& image, const std::vector<CEntry>& types,
                                            std::uint32_t type, CBudget& budget) {
    const auto found =
        std::ranges::find_if(types, [&](const CEntry& entry) { return !entry.named && entry.id == type; });
    if (found == types.end() || !found->subdirectory) {
        return std::nullopt;
    }
    return ReadDirectory(image.resourceTable, found->offset, budget);
}

// True when the root lists a directory of the type, readable or not.
bool Lists(const std::vector<CEntry>& types, std::uint32_t type) {
    return std::ranges::any_of(types, [&](const CEntry& entry) { return !entry.named && entry.id == type; });
}

// The resources in the name directory of one type, by name; numbered ones too when numbered, as "#" and
// the number. A name or data that does not lie in the file is left out, and problem says so.
CResourceTable ReadResourcesOf(const CImage& image, const std::vector<CEntry>& names, bool numbered,
                               CBudget& budget, std::string& problem) {
    const std::string damaged = "its resource directory is damaged: ";
    CResourceTable resources;
    for (const CEntry& entry : names) {
        std::optional<std::string> name;
        if (entry.named) {
            name = NameOf(image.resourceTable, entry);
            if (!name) {
                NoteProblem(problem, damaged + "a resource's name does not lie in the file");
            }
        } else if (numbered) {
            name = "#" + std::to_string(entry.id);
        }
        if (!name || resources.contains(*name)) {
            continue;
        }
        if (const auto data = ReadLanguages(image, entry, budget)) {
            resources.emplace(*name, std::vector<std::uint8_t>(data->begin(), data->end()));
        } else {
            NoteProblem(problem, damaged + "the data of the resource " + *name + " do not lie in the file");
        }
    }
    return resources;
}

// One block of a version resource: its key, its value and its children, all within its length.
struct CVersionBlock {
    std::u16string key;
    std::span<const std::uint8_t> value;    // from the value's start to the block's end
    std::span<const std::uint8_t> children; // likewise, from the first child
    std::size_t length = 0;                 // with the padding that aligns the next block
};

std::size_t AlignFour(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// The block at the start of bytes. Offsets are aligned as if bytes began at an address divisible by 4,
// which holds for every block when it holds for the resource, whose data CNG and the linkers align.
std::optional<CVersionBlock> ReadVersionBlock(std::span<const std::uint8_t> bytes) {
    const CBytes block(bytes);
    const auto length = block.Read<std::uint16_t>(0);
    const auto valueLength = block.Read<std::uint16_t>(2);
    const auto type = block.Read<std::uint16_t>(4);
    if (!length || !valueLength || !type || *length < 6 || *length > bytes.size()) {
        return std::nullopt;
    }
    const CBytes inside(bytes.first(*length));
    CVersionBlock result;
    std::size_t at = 6;
    for (;; at += 2) {
        const auto unit = inside.Read<std::uint16_t>(at);
        if (!unit) {
            return std::nullopt;
        }
        if (*unit == 0) {
            break;
        }
        result.key += static_cast<char16_t>(*unit);
    }
    const std::size_t valueStart = std::min<std::size_t>(AlignFour(at + 2), *length);
    // A text value counts UTF-16 units, a binary one bytes.
    const std::size_t valueBytes = *type == 1 ? std::size_t{*valueLength} * 2 : *valueLength;
    const std::size_t childrenStart = std::min<std::size_t>(AlignFour(valueStart + valueBytes), *length);
    result.value = bytes.subspan(valueStart, *length - valueStart);
    result.children = bytes.subspan(childrenStart, *length - childrenStart);
    result.length = std::min<std::size_t>(AlignFour(*length), bytes.size());
    return result;
}

// The blocks one after another in bytes, until one is damaged or they end.
std::vector<CVersionBlock> ReadVersionBlocks(std::span<const std::uint8_t> bytes) {
    std::vector<CVersionBlock> blocks;
    // Each block is at least 6 bytes long, so the loop ends.
    while (bytes.size() >= 6) {
        const auto block = ReadVersionBlock(bytes);
        if (!block) {
            break;
        }
        blocks.push_back(*block);
        bytes = bytes.subspan(block->length);
    }
    return blocks;
}

// The resources of a PE file (see ParsePeResources). For a file that is damaged or cut short problem says
// why, and what could be read is still returned.
CResourceTable ParsePe(std::span<const std::uint8_t> file, std::string& problem) {
    CResourceTable resources;
    const auto image = ReadImage(file, problem);
    if (!image) {
        return resources;
    }
    const std::string damaged = "its resource directory is damaged: ";
    CBudget budget{image->resourceTable.Size() / kDirectoryEntry, file.size()};
    const auto types = ReadDirectory(image->resourceTable, 0, budget);
    if (!types) {
        NoteProblem(problem, damaged + "its root does not lie in the file");
        return resources;
    }
    if (const auto names = ReadType(*image, *types, kRcdataType, budget)) {
        resources = ReadResourcesOf(*image, *names, false, budget, problem);
    } else if (Lists(*types, kRcdataType)) {
        NoteProblem(problem, damaged + "its directory of data resources does not lie in the file");
    }
    // The version resource is the first of its type (number 1 as the linkers write it).
    if (const auto names = ReadType(*image, *types, kVersionType, budget); names && !names->empty()) {
        const auto data = ReadLanguages(*image, names->front(), budget);
        if (const auto text = data ? ParseFileVersionText(*data) : std::nullopt) {
            resources.emplace(kFileVersionResource, std::vector<std::uint8_t>(text->begin(), text->end()));
        }
    }
    return resources;
}

} // namespace

bool BeginsAsPeFile(std::span<const std::uint8_t> start) {
    return start.size() >= 2 && start[0] == 'M' && start[1] == 'Z';
}

std::optional<std::string> ParseFileVersionText(std::span<const std::uint8_t> versionResource) {
    return ParseVersionText(versionResource, u"FileVersion");
}

std::optional<std::string> ParseVersionText(std::span<const std::uint8_t> versionResource,
                                            std::u16string_view key) {
    const auto root = ReadVersionBlock(versionResource);
    if (!root || root->key != u"VS_VERSION_INFO") {
        return std::nullopt;
    }
    for (const CVersionBlock& info : ReadVersionBlocks(root->children)) {
        if (info.key != u"StringFileInfo") {
            continue;
        }
        for (const CVersionBlock& table : ReadVersionBlocks(info.children)) {
            for (const CVersionBlock& text : ReadVersionBlocks(table.children)) {
                if (text.key != key) {
                    continue;
                }
                // The text ends at its terminator or at the block's end, whichever comes first.
                std::vector<std::uint8_t> units;
                for (std::size_t i = 0; i + 1 < text.value.size(); i += 2) {
                    if (text.value[i] == 0 && text.value[i + 1] == 0) {
                        break;
                    }
                    units.push_back(text.value[i]);
                    units.push_back(text.value[i + 1]);
                }
                return DecodeUtf16Le(units);
            }
        }
    }
    return std::nullopt;
}

CResourceTable ParsePeResourcesOfType(std::span<const std::uint8_t> file, std::uint32_t type) {
    // What cannot be read reads as not there; whether the file is whole is ReadPeExecutable's to say.
    std::string problem;
    const auto image = ReadImage(file, problem);
    if (!image) {
        return {};
    }
    CBudget budget{image->resourceTable.Size() / kDirectoryEntry, file.size()};
    const auto types = ReadDirectory(image->resourceTable, 0, budget);
    const auto names = types ? ReadType(*image, *types, type, budget) : std::nullopt;
    return names ? ReadResourcesOf(*image, *names, true, budget, problem) : CResourceTable{};
}

CResourceTable ParsePeResources(std::span<const std::uint8_t> file) {
    std::string problem;
    return ParsePe(file, problem);
}

namespace {

// The bytes of a file that begins as a PE file does, or nothing for any other file; an empty vector for a
// PE file larger than kLargestFile.
std::optional<std::vector<std::uint8_t>> ReadPeFileBytes(const std::filesystem::path& file) {
    const auto readError = [&] {
        return std::system_error(LastSystemReason(), "Could not read " + Utf8FromPath(file));
    };
    ClearSystemReason();
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open()) {
        throw readError();
    }
    std::array<std::uint8_t, 2> start{};
    stream.read(reinterpret_cast<char*>(start.data()), start.size());
    if (static_cast<std::size_t>(stream.gcount()) != start.size() || !BeginsAsPeFile(start)) {
        return std::nullopt;
    }
    stream.seekg(0, std::ios::end);
    const auto end = stream.tellg();
    if (end == std::streampos(-1)) {
        throw readError();
    }
    if (static_cast<std::uint64_t>(end) > kLargestFile) {
        return std::vector<std::uint8_t>();
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
    stream.seekg(0);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (static_cast<std::size_t>(stream.gcount()) != bytes.size()) {
        throw readError();
    }
    return bytes;
}

} // namespace

std::optional<CResourceTable> ReadPeFileResources(const std::filesystem::path& file) {
    const auto bytes = ReadPeFileBytes(file);
    if (!bytes) {
        return std::nullopt;
    }
    return ParsePeResources(*bytes);
}

CCheckedResources ReadPeExecutable(const std::filesystem::path& file) {
    const auto bytes = ReadPeFileBytes(file);
    CCheckedResources read;
    if (!bytes) {
        read.problem = "it does not begin as a Windows executable does";
    } else if (bytes->empty()) {
        read.problem = "it is larger than 256 MiB, far larger than any updater";
    } else {
        read.resources = ParsePe(*bytes, read.problem);
    }
    return read;
}
