#include "packaging/pe_resources.h"
#include "packaging/utf16.h"
#include "pe_test_file.h"

#include <functional>
#include <gtest/gtest.h>

using namespace packaging_test;

namespace {

std::vector<std::uint8_t> ToVector(std::string_view text) {
    return {text.begin(), text.end()};
}

const std::vector<std::uint8_t> kImage = ToVector("encrypted image bytes, any length: 37");
const std::vector<std::uint8_t> kVersion = EncodeUtf16Le("3.5.1");

// What an updater carries, with a resource of another type under the same name and one with a number.
std::vector<CPeResource> UpdaterResources() {
    // The order matters: the damaged rows below name resources by their index here, "data entry 0"
    // for the image and "data 2" for the version resource.
    return {{10, u"FIRMWARE", 0, 0, kImage},
            {10, u"FIRMWAREVER", 0, 0, kVersion},
            {16, u"", 1, 0x409, VersionResource(u"1.7.0.0")},
            {3, u"FIRMWARE", 0, 0, ToVector("an icon")},
            {10, u"", 7, 0, ToVector("numbered")}};
}

// Three of the five resources come through. The icon is also called FIRMWARE, so a reader that
// ignored the type could hand out its bytes as the image; RCDATA number 7 has no name to be listed
// under.
const CResourceTable kUpdaterTable{
    {"FIRMWARE", kImage}, {"FIRMWAREVER", kVersion}, {"FileVersion", ToVector("1.7.0.0")}};

TEST(PeResources, ReadsTheUpdatersResourcesFromPe32PlusAndPe32) {
    // The data directories start 96 bytes into the optional header of a PE32 file and 112 bytes
    // into that of PE32+, so a fixed offset would fail one of the two.
    for (const bool pe32 : {false, true}) {
        EXPECT_EQ(ParsePeResources(MakePeFile(UpdaterResources(), pe32).bytes), kUpdaterTable)
            << (pe32 ? "PE32" : "PE32+");
    }
}

TEST(PeResources, TakesTheNeutralLanguageElseTheLowestNumber) {
    // MakePeFile keeps the languages in the given order, so the wanted one stands second both
    // times and taking the first entry would fail. 0x407 wins over 0x809 as the lower number.
    const auto file = MakePeFile({{10, u"FIRMWARE", 0, 0x409, ToVector("english")},
                                  {10, u"FIRMWARE", 0, 0, ToVector("neutral")},
                                  {10, u"OTHER", 0, 0x809, ToVector("british")},
                                  {10, u"OTHER", 0, 0x407, ToVector("german")}});
    const auto table = ParsePeResources(file.bytes);
    EXPECT_EQ(table.at("FIRMWARE"), ToVector("neutral"));
    EXPECT_EQ(table.at("OTHER"), ToVector("german"));
}

TEST(PeResources, AFileThatIsNoPeFileCarriesNothing) {
    EXPECT_TRUE(ParsePeResources(ToVector("\x7F"
                                          "ELF and more bytes than a header needs"))
                    .empty());
    EXPECT_TRUE(ParsePeResources({}).empty());
    EXPECT_FALSE(BeginsAsPeFile(ToVector("M")));
    EXPECT_TRUE(BeginsAsPeFile(ToVector("MZ")));
}

// Each row damages one field of a good file; the reader must neither read outside the bytes nor loop,
// and gives what still lies where it should.
struct CDamageCase {
    const char* name;
    std::function<void(CPeTestFile&)> damage;
    CResourceTable expected;

    friend void PrintTo(const CDamageCase& row, std::ostream* out) { *out << row.name; }
};

class PeResourcesDamaged : public testing::TestWithParam<CDamageCase> {};

TEST_P(PeResourcesDamaged, ReadsNothingThatIsNotThere) {
    CPeTestFile file = MakePeFile(UpdaterResources());
    GetParam().damage(file);
    EXPECT_EQ(ParsePeResources(file.bytes), GetParam().expected);
}

const CResourceTable kNone;
const CResourceTable kWithoutImage{{"FIRMWAREVER", kVersion}, {"FileVersion", ToVector("1.7.0.0")}};
const CResourceTable kWithoutVersion{{"FIRMWARE", kImage}, {"FIRMWAREVER", kVersion}};

// Offsets follow the PE32+ layout of MakePeFile. An optional header of 100 bytes ends before the
// directories at 112, and a count of 2 leaves out the resource directory, which is the third.
// Version block lengths of 4 and 16 end inside the 6-byte header and after five characters of the
// key.
INSTANTIATE_TEST_SUITE_P(
    Table, PeResourcesDamaged,
    testing::Values(
        CDamageCase{"e_lfanew_past_the_end", [](CPeTestFile& f) { f.Put32("e_lfanew", 0x7FFFFFF0); }, kNone},
        CDamageCase{
            "e_lfanew_at_the_last_bytes",
            [](CPeTestFile& f) { f.Put32("e_lfanew", static_cast<std::uint32_t>(f.bytes.size() - 2)); },
            kNone},
        CDamageCase{"e_lfanew_wraps_around", [](CPeTestFile& f) { f.Put32("e_lfanew", 0xFFFFFFFE); }, kNone},
        CDamageCase{"unknown_optional_header", [](CPeTestFile& f) { f.Put16("magic", 0x107); }, kNone},
        CDamageCase{"no_resource_directory", [](CPeTestFile& f) { f.Put32("directory count", 2); }, kNone},
        CDamageCase{"directories_past_the_optional_header",
                    [](CPeTestFile& f) { f.Put16("optional size", 100); }, kNone},
        CDamageCase{"section_table_past_the_end", [](CPeTestFile& f) { f.Put16("section count", 0xFFFF); },
                    kNone},
        CDamageCase{"optional_header_size_past_the_end",
                    [](CPeTestFile& f) { f.Put16("optional size", 0xFFFF); }, kNone},
        CDamageCase{"resource_rva_in_no_section", [](CPeTestFile& f) { f.Put32("resource rva", 0x9000); },
                    kNone},
        CDamageCase{"resource_rva_at_the_top", [](CPeTestFile& f) { f.Put32("resource rva", 0xFFFFFFFF); },
                    kNone},
        CDamageCase{"section_raw_offset_past_the_end",
                    [](CPeTestFile& f) { f.Put32("section raw offset", 0x7FFFFF00); }, kNone},
        CDamageCase{"section_rva_wraps_around",
                    [](CPeTestFile& f) {
                        // The resource RVA moves along with the section, so the lookup still
                        // matches at its first byte. Only the end passes 32 bits: 0xFFFFFF00 +
                        // 0x200 would wrap to 0x100.
                        f.Put32("section rva", 0xFFFFFF00);
                        f.Put32("resource rva", 0xFFFFFF00);
                    },
                    kNone},
        CDamageCase{"section_raw_size_larger_than_the_file",
                    [](CPeTestFile& f) {
                        // The sizes are too large but the data is still in the file, so the
                        // section has to be capped at the end of the file, not refused.
                        f.Put32("section raw size", 0xFFFFFFFF);
                        f.Put32("section virtual size", 0xFFFFFFFF);
                    },
                    kUpdaterTable},
        CDamageCase{"root_lists_more_entries_than_fit", [](CPeTestFile& f) { f.Put16("table", 0xFFFF, 14); },
                    kNone},
        CDamageCase{"rcdata_entry_points_past_the_table",
                    // The root lists icons (3), RCDATA (10) and versions (16), in this order.
                    [](CPeTestFile& f) { f.Put32("table", 0xFFFFFFF0, 28); },
                    CResourceTable{{"FileVersion", ToVector("1.7.0.0")}}},
        CDamageCase{"root_entry_points_at_the_root_itself",
                    // Each level is read once, so a directory that names itself is no loop.
                    [](CPeTestFile& f) {
                        for (std::size_t entry = 0; entry < 3; ++entry) {
                            // The high bit marks a subdirectory and the remaining offset 0 is the
                            // root. The target fields of the three entries lie at 20, 28 and 36.
                            f.Put32("table", 0x80000000u, 20 + entry * 8);
                        }
                    },
                    kNone},
        CDamageCase{"image_data_rva_outside_every_section",
                    [](CPeTestFile& f) { f.Put32("data entry 0", 0x0FFF); }, kWithoutImage},
        CDamageCase{"image_data_size_larger_than_the_section",
                    [](CPeTestFile& f) { f.Put32("data entry 0", 0xFFFFFFFF, 4); }, kWithoutImage},
        CDamageCase{"image_data_rva_plus_size_wraps",
                    [](CPeTestFile& f) {
                        // In 32 bits 0xFFFFFFF0 + 0x20 is 0x10, which would pass a check that
                        // looks only at the end.
                        f.Put32("data entry 0", 0xFFFFFFF0);
                        f.Put32("data entry 0", 0x20, 4);
                    },
                    kWithoutImage},
        CDamageCase{"version_block_longer_than_its_resource",
                    [](CPeTestFile& f) { f.Put16("data 2", 0xFFFF); }, kWithoutVersion},
        CDamageCase{"version_block_shorter_than_its_header", [](CPeTestFile& f) { f.Put16("data 2", 4); },
                    kWithoutVersion},
        CDamageCase{"version_key_without_terminator", [](CPeTestFile& f) { f.Put16("data 2", 16); },
                    kWithoutVersion}),
    [](const testing::TestParamInfo<CDamageCase>& row) { return std::string(row.param.name); });

TEST(PeResources, NamesThatShareOneLargeDataCopyNoMoreThanTheFileHolds) {
    std::vector<CPeResource> resources;
    for (char16_t letter = u'A'; letter < u'A' + 16; ++letter) {
        resources.push_back({10, std::u16string(1, letter), 0, 0, ToVector("small")});
    }
    CPeTestFile file = MakePeFile(resources);
    // Every entry now claims the whole section from its start.
    const auto sectionSize = static_cast<std::uint32_t>(file.bytes.size() - file.at.at("table"));
    for (std::size_t i = 0; i < resources.size(); ++i) {
        // The RVA is at 0 in a data entry, the size at 4. The section has 1024 bytes and the file
        // 2048, so a full copy for each of the 16 names would come to 16384 bytes.
        file.Put32("data entry " + std::to_string(i), 0x1000);
        file.Put32("data entry " + std::to_string(i), sectionSize, 4);
    }
    std::size_t copied = 0;
    const CResourceTable table = ParsePeResources(file.bytes);
    for (const auto& [name, data] : table) {
        copied += data.size();
    }
    // A reader that refused the whole file would keep the limit below too, so at least one name
    // has to be read.
    EXPECT_FALSE(table.empty());
    EXPECT_LE(copied, file.bytes.size());
}

TEST(PeResources, EveryTruncationGivesOnlyWhatItHoldsWhole) {
    const CPeTestFile file = MakePeFile(UpdaterResources());
    const CResourceTable whole = ParsePeResources(file.bytes);
    for (std::size_t length = 0; length < file.bytes.size(); ++length) {
        const auto part = std::span(file.bytes).first(length);
        for (const auto& [name, data] : ParsePeResources(part)) {
            // A name may be missing from a cut file, but one that is given must have its full
            // data. The assertion ends the test before at() could throw.
            ASSERT_TRUE(whole.contains(name)) << name << " at " << length << " bytes";
            EXPECT_EQ(data, whole.at(name)) << name << " at " << length << " bytes";
        }
    }
}

// Icons, icon groups and the manifest are numbered resources of their own types.
TEST(PeResources, ReadsEveryResourceOfATypeByNameOrNumber) {
    const auto file = MakePeFile({{24, u"", 1, 0x409, ToVector("<assembly/>")},
                                  {14, u"", 1, 0, ToVector("group")},
                                  {3, u"", 2, 0, ToVector("small icon")},
                                  {3, u"", 1, 0, ToVector("large icon")},
                                  {3, u"SPARE", 0, 0, ToVector("named icon")},
                                  {10, u"FIRMWARE", 0, 0, kImage}});
    EXPECT_EQ(ParsePeResourcesOfType(file.bytes, 24), (CResourceTable{{"#1", ToVector("<assembly/>")}}));
    EXPECT_EQ(ParsePeResourcesOfType(file.bytes, 3), (CResourceTable{{"#1", ToVector("large icon")},
                                                                     {"#2", ToVector("small icon")},
                                                                     {"SPARE", ToVector("named icon")}}));
    EXPECT_TRUE(ParsePeResourcesOfType(file.bytes, 16).empty()) << "no version resource";
    EXPECT_TRUE(ParsePeResourcesOfType(ToVector("not a program"), 3).empty());
    // The updater's own reading still takes the named RCDATA only.
    EXPECT_EQ(ParsePeResources(file.bytes), (CResourceTable{{"FIRMWARE", kImage}}));
}

TEST(PeResources, FileVersionTextOfVersionResources) {
    EXPECT_EQ(ParseFileVersionText(VersionResource(u"2.0.1")), "2.0.1");
    EXPECT_EQ(ParseFileVersionText(VersionResource(u"")), "");
    EXPECT_EQ(ParseFileVersionText(VersionBlock(u"VS_VERSION_INFO", {}, false, {})), std::nullopt);
    EXPECT_EQ(ParseFileVersionText(VersionBlock(u"OTHER", {}, false, {})), std::nullopt);
    EXPECT_EQ(ParseFileVersionText({}), std::nullopt);
    EXPECT_EQ(ParseVersionText(VersionResource(u"2.0.1"), u"CompanyName"), "KESTA");
    EXPECT_EQ(ParseVersionText(VersionResource(u"2.0.1"), u"FileDescription"), std::nullopt);

    // A text block whose value length claims more than the block holds ends at the block.
    CByteWriter value;
    value.Text(u"1.2");
    auto text = VersionBlock(u"FileVersion", value.bytes, true, {});
    text[2] = 0xFF;
    const auto resource = VersionBlock(
        u"VS_VERSION_INFO", {}, false,
        {VersionBlock(u"StringFileInfo", {}, true, {VersionBlock(u"000004b0", {}, true, {text})})});
    EXPECT_EQ(ParseFileVersionText(resource), "1.2");
}

} // namespace
