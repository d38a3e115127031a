#include "packaging/elf_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <istream>
#include <vector>

// The layout is the one of the System V ABI: the ELF header (52 bytes for 32-bit files, 64 for 64-bit ones)
// gives the offset, entry size and count of the program header table and of the section header table; each
// program header gives its segment's offset and size in the file, each section header its section's, unless
// the section holds no bytes in the file (SHT_NOBITS). The byte order is the file's own (EI_DATA).

namespace {

constexpr std::size_t kIdentClass = 4;
constexpr std::size_t kIdentData = 5;
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint8_t kBigEndian = 2;
constexpr std::uint32_t kSectionWithoutBytes = 8; // SHT_NOBITS

// The fields of one header at hand, read in the file's byte order; a field past the bytes reads as 0,
// which the callers never get to as every header is checked to be whole first.
class CFields {
public:
    CFields(std::span<const std::uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    std::uint64_t Read(std::size_t at, std::size_t size) const {
        if (at + size > bytes_.size()) {
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t byte = bytes_[bigEndian_ ? at + i : at + size - 1 - i];
            value = value << 8 | byte;
        }
        return value;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool bigEndian_;
};

bool ReadAt(std::istream& file, std::uint64_t offset, std::span<std::uint8_t> out) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<std::size_t>(file.gcount()) == out.size();
}

std::string CutShort(std::uint64_t described, std::uint64_t size) {
    return "it is cut short: its ELF headers describe " + std::to_string(described) +
           " bytes, but it holds only " + std::to_string(size);
}

// Where the fields of the ELF header and of the table entries lie, for 32-bit and for 64-bit files.
struct CLayout {
    std::size_t headerSize;
    std::size_t programOffsetAt, sectionOffsetAt, offsetSize;      // e_phoff, e_shoff
    std::size_t countsAt;                                          // e_ehsize, then e_phentsize ... e_shnum
    std::size_t programEntry;                                      // the least size of a program header
    std::size_t segmentOffsetAt, segmentSizeAt;                    // p_offset, p_filesz
    std::size_t sectionEntry;                                      // the least size of a section header
    std::size_t sectionTypeAt, sectionDataOffsetAt, sectionSizeAt; // sh_type, sh_offset, sh_size
};
constexpr CLayout kLayout32{52, 0x1C, 0x20, 4, 0x28, 32, 4, 16, 40, 4, 16, 20};
constexpr CLayout kLayout64{64, 0x20, 0x28, 8, 0x34, 56, 8, 32, 64, 4, 24, 32};

} // namespace

bool BeginsAsElfFile(std::span<const std::uint8_t> start) {
    return start.size() >= 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F';
}

std::optional<std::uint64_t> ElfProgramSize(std::istream& file, std::uint64_t size, std::string& problem) {
    std::array<std::uint8_t, 64> header{};
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(size, header.size()));
    if (!ReadAt(file, 0, std::span(header).first(available)) || available < 16) {
        problem = "it is cut short: it ends inside its ELF header";
        return std::nullopt;
    }
    const std::uint8_t elfClass = header[kIdentClass];
    const std::uint8_t data = header[kIdentData];
    if ((elfClass != kClass32 && elfClass != kClass64) || (data != kLittleEndian && data != kBigEndian)) {
        problem =
            "its ELF header is damaged: it names neither a 32-bit nor a 64-bit file of a known byte order";
        return std::nullopt;
    }
    const CLayout& layout = elfClass == kClass64 ? kLayout64 : kLayout32;
    if (available < layout.headerSize) {
        problem = "it is cut short: it ends inside its ELF header";
        return std::nullopt;
    }
    const CFields fields(header, data == kBigEndian);
    const std::uint64_t programTable = fields.Read(layout.programOffsetAt, layout.offsetSize);
    const std::uint64_t sectionTable = fields.Read(layout.sectionOffsetAt, layout.offsetSize);
    const std::uint64_t headerSize = fields.Read(layout.countsAt, 2);
    const std::uint64_t programEntry = fields.Read(layout.countsAt + 2, 2);
    const std::uint64_t programCount = fields.Read(layout.countsAt + 4, 2);
    const std::uint64_t sectionEntry = fields.Read(layout.countsAt + 6, 2);
    std::uint64_t sectionCount = fields.Read(layout.countsAt + 8, 2);
    if (headerSize < layout.headerSize || (programCount > 0 && programEntry < layout.programEntry) ||
        (sectionTable != 0 && sectionEntry < layout.sectionEntry)) {
        problem = "its ELF header is damaged: it gives header sizes that no ELF file has";
        return std::nullopt;
    }

    if (headerSize > size) {
        problem = CutShort(headerSize, size);
        return std::nullopt;
    }
    std::uint64_t extent = headerSize;
    // Reads one header table whole, once it is known to lie within the file.
    const auto readTable = [&](std::uint64_t offset, std::uint64_t entry,
                               std::uint64_t count) -> std::optional<std::vector<std::uint8_t>> {
        const std::uint64_t length = entry * count; // sizes and counts of 16 bits (a count from a section
                                                    // header is bounded by the file's size before)
        const std::uint64_t end = offset > UINT64_MAX - length ? UINT64_MAX : offset + length;
        if (offset > size || length > size - offset) {
            problem = CutShort(end, size);
            return std::nullopt;
        }
        extent = std::max(extent, end);
        std::vector<std::uint8_t> table(static_cast<std::size_t>(length));
        if (!ReadAt(file, offset, table)) {
            problem = CutShort(end, size);
            return std::nullopt;
        }
        return table;
    };
    const auto within = [&](std::uint64_t offset, std::uint64_t length) {
        if (offset > size || length > size - offset) {
            problem = CutShort(offset > UINT64_MAX - length ? UINT64_MAX : offset + length, size);
            return false;
        }
        extent = std::max(extent, offset + length);
        return true;
    };

    if (programCount > 0) {
        const auto table = readTable(programTable, programEntry, programCount);
        if (!table) {
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < programCount; ++i) {
            const CFields segment{
                std::span<const std::uint8_t>(*table).subspan(static_cast<std::size_t>(i * programEntry)),
                data == kBigEndian};
            if (!within(segment.Read(layout.segmentOffsetAt, layout.offsetSize),
                        segment.Read(layout.segmentSizeAt, layout.offsetSize))) {
                return std::nullopt;
            }
        }
    }
    if (sectionTable != 0) {
        // More sections than the header's 16 bits can count: the first section header holds the count.
        if (sectionCount == 0) {
            const auto first = readTable(sectionTable, sectionEntry, 1);
            if (!first) {
                return std::nullopt;
            }
            sectionCount = CFields(*first, data == kBigEndian).Read(layout.sectionSizeAt, layout.offsetSize);
            if (sectionCount == 0 || sectionCount > size / sectionEntry) {
                problem = "its ELF header is damaged: it gives more sections than the file can hold";
                return std::nullopt;
            }
        }
        const auto table = readTable(sectionTable, sectionEntry, sectionCount);
        if (!table) {
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < sectionCount; ++i) {
            const CFields section{
                std::span<const std::uint8_t>(*table).subspan(static_cast<std::size_t>(i * sectionEntry)),
                data == kBigEndian};
            if (section.Read(layout.sectionTypeAt, 4) != kSectionWithoutBytes &&
                !within(section.Read(layout.sectionDataOffsetAt, layout.offsetSize),
                        section.Read(layout.sectionSizeAt, layout.offsetSize))) {
                return std::nullopt;
            }
        }
    }
    return extent;
}
