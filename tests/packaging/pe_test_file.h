#pragma once

// Small Windows executables (PE files) made byte by byte for the tests of the PE resource reader: headers,
// one section holding the resource table, and nothing else. The positions of the fields the tests damage
// are kept by name.

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace packaging_test {

struct CPeResource {
    std::uint32_t type = 10; // RCDATA
    std::u16string name;     // a named resource, or empty for one with a number
    std::uint32_t id = 0;    // the number, when it has no name
    std::uint16_t language = 0;
    std::vector<std::uint8_t> data;
};

struct CPeTestFile {
    std::vector<std::uint8_t> bytes;
    // Where the fields lie in bytes: "e_lfanew", "section count", "optional size", "magic", "directory
    // count", "resource rva", "resource size", "section virtual size", "section rva", "section raw size",
    // "section raw offset", "table", and per resource i (in the order given): "data entry i" and "data i".
    std::map<std::string, std::size_t> at;

    void Put32(const std::string& field, std::uint32_t value, std::size_t plus = 0) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes.at(at.at(field) + plus + i) = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    void Put16(const std::string& field, std::uint16_t value, std::size_t plus = 0) {
        bytes.at(at.at(field) + plus) = static_cast<std::uint8_t>(value);
        bytes.at(at.at(field) + plus + 1) = static_cast<std::uint8_t>(value >> 8);
    }
};

class CByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    std::size_t Size() const { return bytes.size(); }
    void U16(std::uint32_t value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Text(const std::u16string& text) {
        for (const char16_t unit : text) {
            U16(unit);
        }
    }
    void Align(std::size_t alignment) {
        while (bytes.size() % alignment != 0) {
            bytes.push_back(0);
        }
    }
    void Set32(std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    void Append(const std::vector<std::uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
};

// One block of a version resource: key, value (text in UTF-16 with its terminator, or bytes), children.
inline std::vector<std::uint8_t> VersionBlock(const std::u16string& key,
                                              const std::vector<std::uint8_t>& value, bool text,
                                              const std::vector<std::vector<std::uint8_t>>& children) {
    CByteWriter block;
    block.U16(0); // the length, set below
    block.U16(static_cast<std::uint32_t>(text ? value.size() / 2 : value.size()));
    block.U16(text ? 1 : 0);
    block.Text(key);
    block.U16(0);
    block.Align(4);
    block.Append(value);
    for (const auto& child : children) {
        block.Align(4);
        block.Append(child);
    }
    block.bytes[0] = static_cast<std::uint8_t>(block.Size());
    block.bytes[1] = static_cast<std::uint8_t>(block.Size() >> 8);
    return block.bytes;
}

// A version resource whose string table holds FileVersion = fileVersion.
inline std::vector<std::uint8_t> VersionResource(const std::u16string& fileVersion) {
    CByteWriter fixed; // VS_FIXEDFILEINFO: signature, structure version, then eleven numbers
    fixed.U32(0xFEEF04BD);
    fixed.U32(0x00010000);
    for (int i = 0; i < 11; ++i) {
        fixed.U32(0);
    }
    CByteWriter value;
    value.Text(fileVersion);
    value.U16(0);
    const auto text = VersionBlock(u"FileVersion", value.bytes, true, {});
    CByteWriter company;
    company.Text(u"KESTA");
    company.U16(0);
    const auto other = VersionBlock(u"CompanyName", company.bytes, true, {});
    const auto table = VersionBlock(u"000004b0", {}, true, {other, text});
    const auto strings = VersionBlock(u"StringFileInfo", {}, true, {table});
    CByteWriter translation;
    translation.U32(0x04B00000);
    const auto vars =
        VersionBlock(u"VarFileInfo", {}, true, {VersionBlock(u"Translation", translation.bytes, false, {})});
    return VersionBlock(u"VS_VERSION_INFO", fixed.bytes, false, {vars, strings});
}

// A PE file (PE32+ unless pe32) holding the given resources in a section at RVA 0x1000.
inline CPeTestFile MakePeFile(const std::vector<CPeResource>& resources, bool pe32 = false) {
    CPeTestFile file;
    constexpr std::uint32_t kSectionRva = 0x1000;
    constexpr std::size_t kSectionOffset = 0x400;

    // The resource table: root, one directory per type, one per name, one per language, then the data
    // entries, the names and the data.
    std::map<std::uint32_t, std::vector<std::size_t>> byType;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        byType[resources[i].type].push_back(i);
    }
    CByteWriter table;
    const auto directory = [&](std::size_t named, std::size_t numbered) {
        const std::size_t at = table.Size();
        table.U32(0);
        table.U32(0);
        table.U32(0);
        table.U16(static_cast<std::uint32_t>(named));
        table.U16(static_cast<std::uint32_t>(numbered));
        for (std::size_t i = 0; i < named + numbered; ++i) {
            table.U32(0);
            table.U32(0);
        }
        return at;
    };
    struct CPending {
        std::size_t nameField; // an entry's name field waiting for the name's offset
        std::u16string name;
    };
    std::vector<CPending> names;
    std::vector<std::size_t> dataEntryFields(resources.size());
    const std::size_t root = directory(0, byType.size());
    std::size_t typeIndex = 0;
    for (const auto& [type, members] : byType) {
        const std::size_t typeEntry = root + 16 + typeIndex++ * 8;
        table.Set32(typeEntry, type);
        // One entry per name or number, holding every language of it; named entries come first, as the
        // format asks.
        std::vector<std::vector<std::size_t>> groups;
        for (const bool named : {true, false}) {
            for (const auto index : members) {
                const CPeResource& resource = resources[index];
                if (resource.name.empty() == named) {
                    continue;
                }
                auto group = std::ranges::find_if(groups, [&](const std::vector<std::size_t>& g) {
                    return resources[g[0]].name == resource.name && resources[g[0]].id == resource.id;
                });
                if (group == groups.end()) {
                    groups.push_back({index});
                } else {
                    group->push_back(index);
                }
            }
        }
        std::size_t namedGroups = 0;
        for (const auto& group : groups) {
            namedGroups += resources[group[0]].name.empty() ? 0u : 1u;
        }
        const std::size_t typeDirectory = directory(namedGroups, groups.size() - namedGroups);
        table.Set32(typeEntry + 4, 0x80000000u | static_cast<std::uint32_t>(typeDirectory));
        for (std::size_t slot = 0; slot < groups.size(); ++slot) {
            const CPeResource& first = resources[groups[slot][0]];
            const std::size_t nameEntry = typeDirectory + 16 + slot * 8;
            if (first.name.empty()) {
                table.Set32(nameEntry, first.id);
            } else {
                names.push_back({nameEntry, first.name});
            }
            const std::size_t languageDirectory = directory(0, groups[slot].size());
            table.Set32(nameEntry + 4, 0x80000000u | static_cast<std::uint32_t>(languageDirectory));
            for (std::size_t language = 0; language < groups[slot].size(); ++language) {
                const std::size_t entry = languageDirectory + 16 + language * 8;
                table.Set32(entry, resources[groups[slot][language]].language);
                dataEntryFields[groups[slot][language]] = entry + 4;
            }
        }
    }
    std::vector<std::size_t> dataEntries(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        dataEntries[i] = table.Size();
        table.Set32(dataEntryFields[i], static_cast<std::uint32_t>(dataEntries[i]));
        for (int field = 0; field < 4; ++field) {
            table.U32(0);
        }
    }
    for (const CPending& name : names) {
        table.Set32(name.nameField, 0x80000000u | static_cast<std::uint32_t>(table.Size()));
        table.U16(static_cast<std::uint32_t>(name.name.size()));
        table.Text(name.name);
    }
    std::vector<std::size_t> data(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        table.Align(4);
        data[i] = table.Size();
        table.Set32(dataEntries[i], kSectionRva + static_cast<std::uint32_t>(data[i]));
        table.Set32(dataEntries[i] + 4, static_cast<std::uint32_t>(resources[i].data.size()));
        table.Append(resources[i].data);
    }
    table.Align(0x200);

    CByteWriter out;
    out.bytes.resize(0x40);
    out.bytes[0] = 'M';
    out.bytes[1] = 'Z';
    out.Set32(0x3C, 0x40);
    file.at["e_lfanew"] = 0x3C;
    out.U32(0x00004550);
    out.U16(pe32 ? 0x14C : 0x8664);
    file.at["section count"] = out.Size();
    out.U16(1);
    out.U32(0);
    out.U32(0);
    out.U32(0);
    const std::size_t directories = pe32 ? 96 : 112;
    const std::size_t optionalSize = directories + 16 * 8;
    file.at["optional size"] = out.Size();
    out.U16(static_cast<std::uint32_t>(optionalSize));
    out.U16(0x22);
    const std::size_t optional = out.Size();
    file.at["magic"] = optional;
    out.bytes.resize(optional + optionalSize);
    out.bytes[optional] = 0x0B;
    out.bytes[optional + 1] = pe32 ? 0x01 : 0x02;
    file.at["directory count"] = optional + directories - 4;
    out.Set32(file.at["directory count"], 16);
    file.at["resource rva"] = optional + directories + 16;
    file.at["resource size"] = optional + directories + 20;
    out.Set32(file.at["resource rva"], kSectionRva);
    out.Set32(file.at["resource size"], static_cast<std::uint32_t>(table.Size()));
    out.bytes.insert(out.bytes.end(), {'.', 'r', 's', 'r', 'c', 0, 0, 0});
    file.at["section virtual size"] = out.Size();
    out.U32(static_cast<std::uint32_t>(table.Size()));
    file.at["section rva"] = out.Size();
    out.U32(kSectionRva);
    file.at["section raw size"] = out.Size();
    out.U32(static_cast<std::uint32_t>(table.Size()));
    file.at["section raw offset"] = out.Size();
    out.U32(static_cast<std::uint32_t>(kSectionOffset));
    out.U32(0);
    out.U32(0);
    out.U32(0);
    out.U32(0x40000040);
    out.bytes.resize(kSectionOffset);
    file.at["table"] = kSectionOffset;
    out.Append(table.bytes);
    for (std::size_t i = 0; i < resources.size(); ++i) {
        file.at["data entry " + std::to_string(i)] = kSectionOffset + dataEntries[i];
        file.at["data " + std::to_string(i)] = kSectionOffset + data[i];
    }
    file.bytes = std::move(out.bytes);
    return file;
}

} // namespace packaging_test
