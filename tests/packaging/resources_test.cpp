#include "packaging/executable_file.h"
#include "packaging/resources.h"
#include "packaging/sha256.h"
#include "packaging/utf16.h"
#include "packaging_test_support.h"
#include "pe_test_file.h"

#include <gtest/gtest.h>

using namespace packaging_test;

namespace {

std::vector<std::uint8_t> ToVector(const std::string& text) {
    return {text.begin(), text.end()};
}

class Resources : public testing::Test {
protected:
    void SetUp() override { WriteFile(executable_, program_); }

    // Must stay ahead of executable_: members are initialised in the order of declaration, and the
    // path is made from the folder.
    CTemporaryFolder folder_;
    std::filesystem::path executable_ = folder_ / "program";
    // Does not begin with MZ, so it is no Windows executable and can be given a table. The literal
    // is split because E would count as a further digit of the hex escape.
    std::string program_ = "\x7F"
                           "ELF" +
                           PseudoRandomBytes(5000, 1);
};

TEST_F(Resources, WrittenResourcesReadBackAndTheProgramStaysInFront) {
    const CResourceTable written{{"FIRMWARE", ToVector(PseudoRandomBytes(3000, 2))},
                                 {"FIRMWAREVER", EncodeUtf16Le("3.4.0")},
                                 {"FileVersion", ToVector("1.7.0.0")}};
    WriteResources(executable_, written);
    EXPECT_EQ(ReadResources(executable_), written);
    EXPECT_EQ(ReadFile(executable_).substr(0, program_.size()), program_);
    EXPECT_EQ(GetFileVersionText(executable_), "1.7.0.0");
    EXPECT_EQ(ReadResource(executable_, "FIRMWARE"), written.at("FIRMWARE"));
    EXPECT_EQ(ReadResource(executable_, "OTHER"), std::nullopt);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"program"}) << "no temporary file stays behind";
}

// Shorter than the two bytes that tell a Windows executable: the look at them must not spoil the read after
// it.
TEST_F(Resources, AProgramOfNoneOrOneByteTakesATable) {
    for (const std::string& program : {std::string(), std::string("\x7F")}) {
        WriteFile(executable_, program);
        const CResourceTable written{{"FIRMWARE", ToVector("image")}};
        WriteResources(executable_, written);
        EXPECT_EQ(ReadResources(executable_), written) << program.size() << " bytes";
        EXPECT_EQ(ReadFile(executable_).substr(0, program.size()), program);
    }
}

TEST_F(Resources, ReplacingOneKeepsTheOthersAndTheFileDoesNotGrowByOldTables) {
    WriteResources(executable_, {{"FIRMWARE", ToVector(PseudoRandomBytes(3000, 2))},
                                 {"FIRMWAREVER", EncodeUtf16Le("3.4.0")},
                                 {"FileVersion", ToVector("1.7.0.0")}});
    const auto sizeBefore = std::filesystem::file_size(executable_);
    // The other entries have to come over from the table already in the file. The new text is as
    // long as the old one, 10 bytes, so the size stays the same.
    WriteResources(executable_, {{"FIRMWAREVER", EncodeUtf16Le("3.5.0")}});
    WriteResources(executable_, {{"NEW", ToVector("added")}});

    const auto resources = ReadResources(executable_);
    EXPECT_EQ(resources.size(), 4u);
    EXPECT_EQ(DecodeUtf16Le(resources.at("FIRMWAREVER")), "3.5.0");
    EXPECT_EQ(resources.at("FIRMWARE"), ToVector(PseudoRandomBytes(3000, 2)));
    EXPECT_EQ(Bytes(resources.at("FileVersion")), "1.7.0.0");
    EXPECT_EQ(Bytes(resources.at("NEW")), "added");
    // Only NEW adds bytes: 2 for the name length, 3 for the name, 8 for the data length and 5 for
    // the data, 18 in all. An old table left behind would add more.
    EXPECT_EQ(std::filesystem::file_size(executable_), sizeBefore + (2 + 3 + 8 + 5));
    EXPECT_EQ(ReadFile(executable_).substr(0, program_.size()), program_);
}

TEST_F(Resources, ACopyKeepsTheSourceAndItsPermissionBits) {
    // Set before the first write, so the bits must survive a write in place before the copy can
    // take them over.
    std::filesystem::permissions(executable_, std::filesystem::perms(0750));
    WriteResources(executable_, {{"A", ToVector("one")}});
    // Taken after the first write, so it includes the table with A, which the copy must merge with
    // B.
    const std::string original = ReadFile(executable_);
    const auto copy = folder_ / "copy";
    WriteResources(executable_, {{"B", ToVector("two")}}, copy);

    EXPECT_EQ(ReadFile(executable_), original);
    EXPECT_EQ(ReadResources(copy), (CResourceTable{{"A", ToVector("one")}, {"B", ToVector("two")}}));
    EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms(0750));
}

TEST_F(Resources, AFileWithoutTableHasNoResources) {
    EXPECT_TRUE(ReadResources(executable_).empty());
    EXPECT_EQ(GetFileVersionText(executable_), "");
    WriteFile(folder_ / "empty", "");
    EXPECT_TRUE(ReadResources(folder_ / "empty").empty());
}

TEST_F(Resources, AWindowsExecutableIsReadFromItsResourceSectionAndNeverGivenATable) {
    const auto file = MakePeFile(
        {{10, u"FIRMWARE", 0, 0, ToVector("image")}, {16, u"", 1, 0, VersionResource(u"2.1.0.0")}});
    const std::string bytes(file.bytes.begin(), file.bytes.end());
    WriteFile(executable_, bytes);
    EXPECT_EQ(ReadResources(executable_),
              (CResourceTable{{"FIRMWARE", ToVector("image")}, {"FileVersion", ToVector("2.1.0.0")}}));
    // A table behind it would never be read, so none is written.
    EXPECT_THROW(WriteResources(executable_, {{"FIRMWARE", ToVector("other")}}), std::system_error);
    EXPECT_THROW(WriteResources(executable_, {{"FIRMWARE", ToVector("other")}}, folder_ / "copy"),
                 std::system_error);
    // Both refusals must leave the disk as it was: the executable is unchanged, and neither the
    // copy nor a temporary file exists.
    EXPECT_EQ(ReadFile(executable_), bytes);
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"program"});
}

TEST_F(Resources, AMissingFileIsAnErrorForTheTableAndNothingForOneResource) {
    EXPECT_THROW(ReadResources(folder_ / "missing"), std::system_error);
    EXPECT_EQ(ReadResource(folder_ / "missing", "FIRMWARE"), std::nullopt);
    EXPECT_EQ(GetFileVersionText(folder_ / "missing"), "");
}

// Footer layout: magic 0..7, version 8..11, reserved 12..15, table offset 16..23, table size 24..31,
// digest 32..63.
template <typename Number>
void Put(std::string& bytes, std::size_t at, Number value) {
    // Writes the lowest byte first, over bytes that must already exist, as the string is not
    // grown. The type of value sets the width, so callers spell it out: std::uint32_t{1} at 8
    // fills 8..11 with 01 00 00 00.
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::string Footer(std::uint64_t tableOffset, const std::string& table) {
    std::string footer(64, '\0');
    footer.replace(0, 8, "DIDFWRSC");
    Put(footer, 8, std::uint32_t{1});
    Put(footer, 16, tableOffset);
    Put(footer, 24, std::uint64_t{table.size()});
    // The digest covers the table alone: changing a footer field later leaves it right, changing
    // the table later makes it wrong. A table that is already bad when it comes here gets a
    // matching digest.
    const auto digest = Sha256({reinterpret_cast<const std::uint8_t*>(table.data()), table.size()});
    footer.replace(32, 32, std::string(digest.begin(), digest.end()));
    return footer;
}

// Name length in 2 bytes, name, data length in 8 bytes, data. "FIRMWARE" with "data" takes 2 + 8 +
// 8 + 4 = 22 bytes.
std::string Entry(const std::string& name, const std::string& data) {
    std::string entry(2, '\0');
    Put(entry, 0, static_cast<std::uint16_t>(name.size()));
    std::string length(8, '\0');
    Put(length, 0, std::uint64_t{data.size()});
    return entry + name + length + data;
}

std::string Count(std::uint32_t count) {
    std::string bytes(4, '\0');
    Put(bytes, 0, count);
    return bytes;
}

struct CDamageCase {
    const char* name;
    // Turns a good file (program, then a table holding "FIRMWARE" = "data") into a damaged one.
    std::function<std::string(const std::string& program)> make;

    friend void PrintTo(const CDamageCase& row, std::ostream* out) { *out << row.name; }
};

class DamagedResourceTable : public testing::TestWithParam<CDamageCase> {};

TEST_P(DamagedResourceTable, ReadsAsNoResourcesAndAWriteKeepsEveryByte) {
    CTemporaryFolder folder;
    const std::string program = "\x7F"
                                "ELF" +
                                PseudoRandomBytes(300, 4);
    const std::string damaged = GetParam().make(program);
    WriteFile(folder / "program", damaged);

    EXPECT_TRUE(ReadResources(folder / "program").empty());
    EXPECT_EQ(ReadResource(folder / "program", "FIRMWARE"), std::nullopt);

    // With no valid table at the end, the write has to treat the whole damaged file as program and
    // put the new table behind it; the old FIRMWARE must not come back.
    WriteResources(folder / "program", {{"FIRMWAREVER", EncodeUtf16Le("3.4.0")}});
    EXPECT_EQ(ReadFile(folder / "program").substr(0, damaged.size()), damaged);
    EXPECT_EQ(ReadResources(folder / "program"), (CResourceTable{{"FIRMWAREVER", EncodeUtf16Le("3.4.0")}}));
}

std::string GoodTable() {
    return Count(1) + Entry("FIRMWARE", "data");
}

std::string WithTable(const std::string& program, const std::string& table) {
    return program + table + Footer(program.size(), table);
}

// The rows up to data_byte_changed damage a finished file, which the footer or the digest gives
// away. The later rows build a bad table first and let WithTable add a matching digest, so only
// checks on the count and the entries can refuse them.
INSTANTIATE_TEST_SUITE_P(
    Trailers, DamagedResourceTable,
    testing::Values(
        CDamageCase{"last_byte_cut_off",
                    [](const std::string& p) {
                        const std::string good = WithTable(p, GoodTable());
                        return good.substr(0, good.size() - 1);
                    }},
        CDamageCase{"wrong_magic",
                    [](const std::string& p) {
                        std::string file = WithTable(p, GoodTable());
                        file[file.size() - 64] = 'X';
                        return file;
                    }},
        CDamageCase{"unknown_format_version",
                    [](const std::string& p) {
                        std::string file = WithTable(p, GoodTable());
                        // Counted from the end of the file, the footer starts at -64, so its
                        // version at 8 lies at -56, the table offset at 16 at -48 and the table
                        // size at 24 at -40.
                        Put(file, file.size() - 56, std::uint32_t{2});
                        return file;
                    }},
        CDamageCase{"absurd_table_size",
                    [](const std::string& p) {
                        std::string file = WithTable(p, GoodTable());
                        // Offset plus this size wraps in 64 bits to one less than the offset, so a
                        // check on the sum alone would pass.
                        Put(file, file.size() - 40, ~std::uint64_t{0});
                        return file;
                    }},
        CDamageCase{"table_offset_beyond_the_file",
                    [](const std::string& p) {
                        std::string file = WithTable(p, GoodTable());
                        Put(file, file.size() - 48, std::uint64_t{1} << 40);
                        return file;
                    }},
        CDamageCase{"data_byte_changed",
                    [](const std::string& p) {
                        std::string file = WithTable(p, GoodTable());
                        // Skips the count (4), name length (2), name (8) and data length (8) to
                        // the first data byte, where 'd' becomes 'e'. The table stays well formed;
                        // only the digest shows the change.
                        file[p.size() + 4 + 2 + 8 + 8] ^= 1;
                        return file;
                    }},
        CDamageCase{"count_larger_than_the_entries",
                    [](const std::string& p) { return WithTable(p, Count(2) + Entry("FIRMWARE", "data")); }},
        CDamageCase{"absurd_count", [](const std::string& p) { return WithTable(p, Count(0xFFFFFFFF)); }},
        CDamageCase{"empty_name",
                    [](const std::string& p) { return WithTable(p, Count(1) + Entry("", "data")); }},
        CDamageCase{"data_length_past_the_table",
                    [](const std::string& p) {
                        std::string table = GoodTable();
                        // The length field lies behind the count, the name length and the name; it
                        // now claims 5 bytes where 4 are left.
                        Put(table, 4 + 2 + 8, std::uint64_t{5});
                        return WithTable(p, table);
                    }},
        CDamageCase{"absurd_data_length",
                    [](const std::string& p) {
                        std::string table = GoodTable();
                        Put(table, 4 + 2 + 8, std::uint64_t{1} << 62);
                        return WithTable(p, table);
                    }},
        CDamageCase{"name_twice",
                    [](const std::string& p) {
                        // The count is right, so only the repeated name is wrong; the table must
                        // be refused, with no choice made between a and b.
                        return WithTable(p, Count(2) + Entry("FIRMWARE", "a") + Entry("FIRMWARE", "b"));
                    }},
        CDamageCase{"bytes_after_the_last_entry",
                    [](const std::string& p) { return WithTable(p, GoodTable() + "x"); }}),
    CRowName());

TEST(DamagedResourceTableFixture, TheHandMadeGoodTableReads) {
    // The damaged rows above are made from this table; it must itself read, or they would prove nothing.
    CTemporaryFolder folder;
    WriteFile(folder / "program", WithTable("program bytes", GoodTable()));
    EXPECT_EQ(ReadResources(folder / "program"), (CResourceTable{{"FIRMWARE", ToVector("data")}}));
}

struct CUtf16Case {
    const char* name;
    std::string text;
    std::vector<std::uint8_t> bytes;

    friend void PrintTo(const CUtf16Case& row, std::ostream* out) { *out << row.name; }
};

class Utf16Le : public testing::TestWithParam<CUtf16Case> {};

TEST_P(Utf16Le, EncodesWithoutTerminatorAndDecodesBack) {
    EXPECT_EQ(EncodeUtf16Le(GetParam().text), GetParam().bytes);
    EXPECT_EQ(DecodeUtf16Le(GetParam().bytes), GetParam().text);
}

// The surrogate pair is U+1F527. Less 0x10000 it is 0xF527: the upper ten bits, 0x3D, give 0xD83D
// and the lower ten, 0x127, give 0xDD27, each stored low byte first.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16Le,
    testing::Values(
        CUtf16Case{"shipped_version", "3.4.0", {0x33, 0x00, 0x2E, 0x00, 0x34, 0x00, 0x2E, 0x00, 0x30, 0x00}},
        CUtf16Case{"empty", "", {}},
        CUtf16Case{"beyond_latin1", "3.\xCE\xB2", {0x33, 0x00, 0x2E, 0x00, 0xB2, 0x03}},
        CUtf16Case{"surrogate_pair", "\xF0\x9F\x94\xA7", {0x3D, 0xD8, 0x27, 0xDD}}),
    CRowName());

TEST(Utf16Le, MalformedInputBecomesReplacementCharacters) {
    // The byte 0xFF cannot occur in UTF-8 and becomes U+FFFD, stored as FD FF.
    EXPECT_EQ(EncodeUtf16Le("a\xFF"), (std::vector<std::uint8_t>{0x61, 0x00, 0xFD, 0xFF}));
    // One replacement character, EF BF BD in UTF-8, is all that comes out for the unpaired 0xD800
    // and the single byte 0x34 together.
    EXPECT_EQ(DecodeUtf16Le({0x33, 0x00, 0x00, 0xD8, 0x34}), "3\xEF\xBF\xBD")
        << "a lone surrogate, an odd byte";
}

} // namespace

namespace {

// The bytes of the probe updater before its resource table, as its footer places it.
std::uint64_t TableOffset(const std::string& executable) {
    std::uint64_t offset = 0;
    for (int i = 7; i >= 0; --i) {
        offset = offset << 8 | static_cast<unsigned char>(
                                   executable[executable.size() - 64 + 16 + static_cast<std::size_t>(i)]);
    }
    return offset;
}

// What the checked reading of the bytes says: "" for a whole executable, else the error's text.
std::string CheckedReading(const std::filesystem::path& file, const std::string& bytes) {
    WriteFile(file, bytes);
    try {
        ReadExecutableFile(file);
        return "";
    } catch (const CNotAnExecutableError& error) {
        return error.what();
    }
}

// An ELF file of 32 bits in big-endian order: its header, one program header whose segment holds 16 bytes
// at 84, and two section headers at 100 (an empty one and one without bytes in the file, of any size).
std::string SmallElf32BigEndian() {
    std::string bytes(180, '\0');
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * (size - 1 - i)));
        }
    };
    bytes.replace(0, 4,
                  "\x7F"
                  "ELF");
    bytes[4] = 1; // 32 bits
    bytes[5] = 2; // big-endian
    bytes[6] = 1;
    put(0x1C, 52, 4);             // e_phoff
    put(0x20, 100, 4);            // e_shoff
    put(0x28, 52, 2);             // e_ehsize
    put(0x2A, 32, 2);             // e_phentsize
    put(0x2C, 1, 2);              // e_phnum
    put(0x2E, 40, 2);             // e_shentsize
    put(0x30, 2, 2);              // e_shnum
    put(52 + 4, 84, 4);           // p_offset
    put(52 + 16, 16, 4);          // p_filesz
    put(140 + 4, 8, 4);           // sh_type: no bytes in the file
    put(140 + 16, 0x7FFFFFF0, 4); // sh_offset
    put(140 + 20, 0x10000000, 4); // sh_size
    return bytes;
}

} // namespace

// A Linux updater is whole when its program ends where its ELF headers say and its table follows; a file
// cut anywhere, or with a table that does not hold, is refused with the reason.
TEST_F(Resources, TheCheckedReadingOfAnUpdaterTellsWhatIsWrongWithIt) {
    const std::string probe = ReadFile(DIDFW_PACKAGING_PROBE);
    const std::uint64_t program = TableOffset(probe);
    ASSERT_LT(program, probe.size());
    std::string claimsMore = SmallElf32BigEndian();
    claimsMore[0x28] = 0x08; // e_ehsize 2048, more than the file holds
    std::string flipped = probe;
    flipped[static_cast<std::size_t>(program) + 40] ^= 0x01;
    struct TRow {
        const char* name;
        std::string bytes;
        std::string said; // "" for a whole file
    };
    const TRow rows[] = {
        {"the probe updater", probe, ""},
        {"its program alone", probe.substr(0, static_cast<std::size_t>(program)), ""},
        {"a small 32-bit big-endian program", SmallElf32BigEndian(), ""},
        {"cut in its ELF header", probe.substr(0, 20), "cut short: it ends inside its ELF header"},
        {"cut in half", probe.substr(0, static_cast<std::size_t>(program / 2)),
         "cut short: its ELF headers describe"},
        {"one byte short of its program", probe.substr(0, static_cast<std::size_t>(program - 1)),
         "cut short: its ELF headers describe " + std::to_string(program) + " bytes, but it holds only " +
             std::to_string(program - 1)},
        {"a small program one byte short", SmallElf32BigEndian().substr(0, 179), "cut short"},
        {"a header larger than the file", claimsMore, "cut short: its ELF headers describe 2100 bytes"},
        {"cut in its table", probe.substr(0, probe.size() - 100),
         "its resource table is damaged or cut short: "},
        {"with a byte of its table changed", flipped, "its resource table is damaged: its SHA-256 digest"},
        {"with bytes after its program", probe.substr(0, static_cast<std::size_t>(program)) + "junk",
         "4 bytes follow its program, and they are no resource table"},
        {"of an unknown class",
         "\x7F"
         "ELF\x03\x01" +
             std::string(100, '\0'),
         "its ELF header is damaged"},
    };
    for (const TRow& row : rows) {
        const std::string said = CheckedReading(executable_, row.bytes);
        if (row.said.empty()) {
            EXPECT_EQ(said, "") << row.name;
        } else {
            EXPECT_NE(said.find(executable_.string() + " is not an updater executable: "), std::string::npos)
                << row.name << ": " << said;
            EXPECT_NE(said.find(row.said), std::string::npos) << row.name << ": " << said;
        }
    }

    WriteFile(executable_, probe);
    const CExecutableFile read = CheckPatchableExecutable(executable_);
    EXPECT_TRUE(read.kind->ownSystem);
    EXPECT_EQ(read.resources, ReadResources(executable_));
}
