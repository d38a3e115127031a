// The checked reading of an executable: a file that is no updater, or no whole one, is named as such with
// its reason; a whole one gives its resources.
#include "packaging/executable_file.h"
#include "packaging/pe_resources.h"
#include "packaging/utf16.h"
#include "packaging_test_support.h"
#include "pe_test_file.h"

#include <gtest/gtest.h>

using namespace packaging_test;

namespace {

std::vector<std::uint8_t> ToVector(std::string_view text) {
    return {text.begin(), text.end()};
}

// What the checked reading of the bytes says: "" for a whole executable, else the error's text.
std::string Reading(const CTemporaryFolder& folder, const std::string& bytes,
                    CResourceTable* resources = nullptr) {
    const auto file = folder / "executable";
    WriteFile(file, bytes);
    try {
        CExecutableFile read = ReadExecutableFile(file);
        if (resources != nullptr) {
            *resources = std::move(read.resources);
        }
        return "";
    } catch (const CNotAnExecutableError& error) {
        return error.what();
    }
}

bool ReadsAsOwnSystem(const std::filesystem::path& file) {
    return ReadExecutableFile(file).kind->ownSystem;
}

TEST(ExecutableFile, AFileOfNoKindIsRefusedNamingTheKindsItIsNot) {
    const CTemporaryFolder folder;
    for (const std::string& bytes :
         {std::string("root:x:0:0:root:/root:/bin/bash\n"), std::string(), std::string("M")}) {
        const std::string said = Reading(folder, bytes);
        EXPECT_NE(said.find((folder / "executable").string() + " is not an updater executable: it is "),
                  std::string::npos)
            << said;
        for (const CExecutableKind& kind : ExecutableKinds()) {
            EXPECT_NE(said.find(kind.name), std::string::npos) << said;
        }
    }
    EXPECT_TRUE(ExecutableKinds().front().ownSystem) << "this system's own kind comes first";
}

// A Windows updater is read on every system; each damage is told for what it is.
TEST(ExecutableFile, WindowsExecutablesAreReadWholeOrRefusedWithTheirReason) {
    const std::vector<CPeResource> resources{{10, u"FIRMWARE", 0, 0, ToVector("encrypted image")},
                                             {10, u"FIRMWAREVER", 0, 0, EncodeUtf16Le("3.5.1")},
                                             {16, u"", 1, 0x409, VersionResource(u"1.7.0.0")}};
    struct TRow {
        const char* name;
        std::function<void(CPeTestFile&)> damage;
        const char* said; // "" for a whole file
    };
    const TRow rows[] = {
        {"whole", [](CPeTestFile&) {}, ""},
        {"without a resource directory", [](CPeTestFile& f) { f.Put32("directory count", 2); }, ""},
        {"without a PE header", [](CPeTestFile& f) { f.Put32("e_lfanew", 0x7FFFFFF0); }, "has no PE header"},
        {"of an unknown optional header", [](CPeTestFile& f) { f.Put16("magic", 0x107); }, "neither PE32"},
        {"cut in its section table", [](CPeTestFile& f) { f.Put16("section count", 0xFFFF); },
         "cut short: it ends inside its section table"},
        {"cut in its sections", [](CPeTestFile& f) { f.bytes.resize(f.bytes.size() - 8); },
         "cut short: its sections need"},
        // What follows from the cut (no section holds the resources) is not the reason given.
        {"cut before its resource section", [](CPeTestFile& f) { f.bytes.resize(f.at.at("table")); },
         "cut short: its sections need"},
        {"with its resources in no section", [](CPeTestFile& f) { f.Put32("resource rva", 0x9000); },
         "resource directory is damaged: it lies in no section"},
        {"whose root lists more entries than fit", [](CPeTestFile& f) { f.Put16("table", 0xFFFF, 14); },
         "resource directory is damaged: its root"},
        {"whose data resources point past the table",
         [](CPeTestFile& f) { f.Put32("table", 0xFFFFFFF0, 20); },
         "resource directory is damaged: its directory of data resources"},
        {"whose image lies outside every section", [](CPeTestFile& f) { f.Put32("data entry 0", 0x0FFF); },
         "resource directory is damaged: the data of the resource FIRMWARE"},
    };
    const CTemporaryFolder folder;
    for (const TRow& row : rows) {
        CPeTestFile file = MakePeFile(resources);
        row.damage(file);
        CResourceTable read;
        const std::string said = Reading(folder, Bytes(file.bytes), &read);
        if (std::string_view(row.said).empty()) {
            EXPECT_EQ(said, "") << row.name;
        } else {
            EXPECT_NE(said.find(" is not an updater executable: "), std::string::npos)
                << row.name << ": " << said;
            EXPECT_NE(said.find(row.said), std::string::npos) << row.name << ": " << said;
        }
    }
    CResourceTable read;
    ASSERT_EQ(Reading(folder, Bytes(MakePeFile(resources).bytes), &read), "");
    EXPECT_EQ(read.at("FileVersion"), ToVector("1.7.0.0"));
    EXPECT_EQ(read.at("FIRMWAREVER"), EncodeUtf16Le("3.5.1"));

    // Only this system's own kind is re-packaged here.
    const std::string outcome = Outcome([&] { CheckPatchableExecutable(folder / "executable"); });
    if (ReadsAsOwnSystem(folder / "executable")) {
        EXPECT_EQ(outcome, "");
    } else {
        EXPECT_NE(outcome.find("is a Windows executable (PE), whose resources this system does not write"),
                  std::string::npos)
            << outcome;
    }
}

} // namespace
