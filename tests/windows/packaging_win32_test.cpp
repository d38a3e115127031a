// didfw.exe's packaging under Wine against Linux's didfw: images encrypted on one system read on the
// other, updaters patched by didfw.exe read by both, and the resources of the built didfw.exe.

#include "packaging/firmware_cipher.h"
#include "packaging/pe_resources.h"
#include "packaging/utf16.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "support/wine_session.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kNewImage = "S00F00006E657720696D61676520202023\r\nS1060100AABBCCC7\r\nS9030000FC\r\n";

// Binary mode keeps CR LF and cipher bytes as they are on disk. A file that cannot be opened reads
// as an empty string, not as an error.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return std::move(content).str();
}

class PackagingWin32Test : public testing::Test {
protected:
    // Runs didfw.exe (or another Windows program) and Linux's didfw; both must succeed.
    std::string Windows(const std::vector<std::string>& arguments,
                        const std::filesystem::path& program = kDidfwExe) {
        // The output is returned with the CR LF of the Windows program, so callers erase the CRs
        // before they search it. A failed run is recorded but does not stop the test, and what was
        // written is still returned.
        const auto result = Wine().Run(program, arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        return result.out;
    }
    std::string Linux(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{DIDFW_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto result = RunProcess(command);
        EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
        return result.out;
    }
    // Programs under Wine take their file arguments in this form; Linux's didfw gets the plain
    // path.
    static std::string W(const std::filesystem::path& path) { return CWineSession::WindowsPath(path); }

    // One session for the whole program: starting Wine is the slow part.
    static const CWineSession& Wine() {
        // Made by the first test that asks for it and kept until the program exits, so later tests
        // share its state.
        static const CWineSession session;
        return session;
    }

    // Static because the default argument of Windows() names it, which a non-static member does
    // not allow.
    static inline const std::filesystem::path kDidfwExe{DIDFW_EXE_PATH};
    CTemporaryFolder folder_;
};

TEST_F(PackagingWin32Test, EncryptedOnOneSystemDecryptsOnTheOtherByteForByte) {
    // The sample is not a whole number of blocks long, so the tail rule is crossed too.
    const std::string sample = ReadFile(DIDFW_SAMPLE_IMAGE);
    // Also stops the test when the sample could not be read: an empty one has size 0, and 0 % 16
    // is 0.
    ASSERT_NE(sample.size() % 16, 0u);
    // The encrypted file lands beside its input under the same stem, so each system needs a folder
    // of its own or both would write one image.enc.
    std::filesystem::create_directory(folder_ / "windows");
    std::filesystem::create_directory(folder_ / "linux");
    const auto windowsImage = folder_.Write("windows/image.s37", sample);
    const auto linuxImage = folder_.Write("linux/image.s37", sample);

    Windows({"encrypt", W(windowsImage)});
    Linux({"encrypt", linuxImage.string()});
    const std::string windowsEncrypted = folder_.Read("windows/image.enc");
    // Encryption must add no padding or header, even with an incomplete last block.
    ASSERT_EQ(windowsEncrypted.size(), sample.size());
    EXPECT_TRUE(windowsEncrypted == folder_.Read("linux/image.enc"))
        << "the same cipher gives the same bytes";

    // Each system decrypts what the other encrypted.
    std::filesystem::rename(folder_ / "windows/image.enc", folder_ / "linux/from-windows.enc");
    // The new stem also names the result, from-linux.rec, so it cannot be confused with the
    // image.s37 already in that folder.
    std::filesystem::rename(folder_ / "linux/image.enc", folder_ / "windows/from-linux.enc");
    Linux({"decrypt", (folder_ / "linux/from-windows.enc").string()});
    Windows({"decrypt", W(folder_ / "windows/from-linux.enc")});
    EXPECT_TRUE(folder_.Read("linux/from-windows.rec") == sample);
    EXPECT_TRUE(folder_.Read("windows/from-linux.rec") == sample);
}

TEST_F(PackagingWin32Test, AnUpdaterPatchedOnWindowsShowsItsNewImageOnBothSystems) {
    const auto copy = folder_ / "didfw copy.exe";
    // The space in the name checks that such a path reaches the program as one argument.
    std::filesystem::copy_file(kDidfwExe, copy);
    const auto image = folder_.Write("new.s37", kNewImage);
    const auto patched = folder_ / "patched.exe";
    Windows({"patch", "--exe", W(copy), "--image", W(image), "--version", "3.5.1", "--output", W(patched)});
    EXPECT_TRUE(ReadFile(copy) == ReadFile(kDidfwExe)) << "the input stays as it was";

    const std::string expected = "Program version: " DIDFW_PROGRAM_VERSION
                                 "\nEmbedded firmware version: 3.5.1\nEmbedded image: S-record, " +
                                 std::to_string(kNewImage.size()) + " bytes, ";
    // All programs run while this list is built, before the first check. std::pair deduces const
    // char* for the labels, so literals of different lengths still give one element type.
    for (const auto& [how, shown] : {std::pair{"didfw.exe info of the file", Windows({"info", W(patched)})},
                                     std::pair{"its own info", Windows({"info"}, patched)},
                                     std::pair{"Linux didfw info", Linux({"info", patched.string()})}}) {
        // The copy loses its CRs for the search, while the failure message shows the output
        // untouched.
        std::string text = shown;
        std::erase(text, '\r');
        EXPECT_NE(text.find(expected), std::string::npos) << how << ":\n" << shown;
    }
    // --version reads the resources of the loaded program, not its file.
    std::string version = Windows({"--version"}, patched);
    std::erase(version, '\r');
    EXPECT_NE(version.find("didfw " DIDFW_PROGRAM_VERSION "\nembedded firmware 3.5.1"), std::string::npos)
        << version;
}

// What a Windows user is told when a file is not there or is not what it should be: the file meant, and the
// system's own reason in its own words.
TEST_F(PackagingWin32Test, MessagesNameTheRightFileInTheSystemsOwnWords) {
    constexpr unsigned long kFileNotFound = 2;
    constexpr unsigned long kPathNotFound = 3;
    const auto image = folder_.Write("image.s37", kNewImage);
    // A Windows program of ours that carries no firmware.
    const std::string otherProgram = W(Wine().Program("tests/cli/system_probe.exe"));
    struct TRow {
        const char* what;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string said;
    };
    const TRow rows[] = {
        {"info of a file that is not there",
         {"info", W(folder_ / "nonexist.exe")},
         2,
         "didfw: " + W(folder_ / "nonexist.exe") + " does not exist.\n"},
        {"encrypt of a file that is not there",
         {"encrypt", W(folder_ / "missing.s37")},
         8,
         "didfw: Error opening source file.\n" + W(folder_ / "missing.s37") + ": " +
             Wine().SystemMessage(kFileNotFound) + "\n"},
        {"patch into a folder that is not there",
         {"patch", "--exe", W(kDidfwExe), "--image", W(image), "--version", "3.5.0", "--output",
          W(folder_ / "nodir" / "y.exe")},
         8,
         "didfw: Could not commit the update to the EXE.\nCould not create a file in " +
             W(folder_ / "nodir") + ": " + Wine().SystemMessage(kPathNotFound) + "\n"},
        {"patch of a program that is no updater",
         {"patch", "--exe", otherProgram, "--image", W(image), "--version", "3.5.0", "--output",
          W(folder_ / "y.exe")},
         8,
         "didfw: Could not commit the update to the EXE.\n" + otherProgram +
             " carries no embedded firmware: it is not a KESTA DALI interface updater (didfw.exe or "
             "didfwupdate.exe), and no other program is given one.\n"},
    };
    for (const TRow& row : rows) {
        const auto result = Wine().Run(kDidfwExe, row.arguments);
        std::string said = result.err;
        std::erase(said, '\r');
        EXPECT_EQ(result.exitStatus, row.exitStatus) << row.what << ": " << said;
        EXPECT_EQ(said, row.said) << row.what;
        for (const char* cLibrary : {"No such file or directory", "Permission denied", "Unknown error"}) {
            EXPECT_EQ(said.find(cLibrary), std::string::npos) << row.what << ": " << said;
        }
    }
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"image.s37"}) << "nothing was written";
}

TEST_F(PackagingWin32Test, TheBuiltDidfwExeCarriesTheSampleImageAndTheVersions) {
    const std::string sample = ReadFile(DIDFW_SAMPLE_IMAGE);
    const std::string expected = "Program version: " DIDFW_PROGRAM_VERSION
                                 "\nEmbedded firmware version: " DIDFW_FIRMWARE_VERSION
                                 "\nEmbedded image: S-record, " +
                                 std::to_string(sample.size()) + " bytes, ";
    for (const auto& [how, shown] : {std::pair{"didfw.exe info", Windows({"info"})},
                                     std::pair{"Linux didfw info", Linux({"info", kDidfwExe.string()})}}) {
        std::string text = shown;
        std::erase(text, '\r');
        EXPECT_NE(text.find(expected), std::string::npos) << how << ":\n" << shown;
    }

    // The linker's resource section, read by the portable reader: the encrypted sample, the version text
    // without terminator, and the program version.
    const std::string bytes = ReadFile(kDidfwExe);
    // The span only points into bytes, which therefore has to stay alive while it is parsed.
    const CResourceTable resources =
        ParsePeResources(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Stops here if the entry is missing, since at() below would throw.
    ASSERT_TRUE(resources.contains("FIRMWARE"));
    std::istringstream encrypted(
        std::string(resources.at("FIRMWARE").begin(), resources.at("FIRMWARE").end()));
    std::ostringstream plain;
    DecryptFirmwareStream(encrypted, plain);
    EXPECT_TRUE(plain.str() == sample);
    // Two bytes for each character here: a version 3.5.1 would take 10. FileVersion below is
    // compared at one byte for each character, and both must match in length too.
    EXPECT_EQ(resources.at("FIRMWAREVER"), EncodeUtf16Le(DIDFW_FIRMWARE_VERSION));
    const auto& fileVersion = resources.at("FileVersion");
    EXPECT_EQ(std::string(fileVersion.begin(), fileVersion.end()), DIDFW_PROGRAM_VERSION);
}

std::span<const std::uint8_t> Bytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::uint32_t Little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= std::uint32_t{bytes[at + i]} << (8 * i);
    }
    return value;
}

// The images of an icon file in its order, each as Windows keeps it in an icon resource.
std::vector<std::vector<std::uint8_t>> IconFileImages(const std::string& file) {
    const auto bytes = Bytes(file);
    std::vector<std::vector<std::uint8_t>> images;
    for (std::uint32_t i = 0; i < Little(bytes, 4, 2); ++i) {
        const std::size_t entry = 6 + 16 * std::size_t{i};
        const auto size = Little(bytes, entry + 8, 4);
        const auto offset = Little(bytes, entry + 12, 4);
        images.emplace_back(bytes.begin() + offset, bytes.begin() + offset + size);
    }
    return images;
}

struct TShippedProgram {
    const char* file;
    const char* description;
    bool window;
};
constexpr TShippedProgram kShippedPrograms[] = {
    {"cli/didfw.exe", "KESTA DALI Interface Firmware Updater (command line)", false},
    {"app/didfwupdate.exe", "KESTA DALI Interface Firmware Updater", true},
};

// Both programs show the icon of the Linux desktop entry, say which versions of Windows they are made for,
// run with the rights of whoever starts them, and describe themselves; the window also says that it scales
// itself to the screen.
TEST_F(PackagingWin32Test, TheShippedProgramsCarryOurIconManifestAndDescription) {
    const auto iconImages = IconFileImages(ReadFile(DIDFW_ICON));
    ASSERT_GE(iconImages.size(), 4U);
    for (const TShippedProgram& shipped : kShippedPrograms) {
        SCOPED_TRACE(shipped.file);
        const std::filesystem::path program = Wine().Program(shipped.file);
        const std::string bytes = ReadFile(program);

        // The icon group lists each image with the number of the icon resource that holds it.
        const CResourceTable groups = ParsePeResourcesOfType(Bytes(bytes), 14);
        ASSERT_TRUE(groups.contains("#1"));
        const auto& group = groups.at("#1");
        ASSERT_EQ(Little(group, 4, 2), iconImages.size());
        const CResourceTable icons = ParsePeResourcesOfType(Bytes(bytes), 3);
        for (std::size_t i = 0; i < iconImages.size(); ++i) {
            const std::string number = "#" + std::to_string(Little(group, 6 + 14 * i + 12, 2));
            ASSERT_TRUE(icons.contains(number)) << number;
            EXPECT_TRUE(icons.at(number) == iconImages[i]) << "image " << i << " is dist/didfwupdate.ico's";
        }

        const CResourceTable manifests = ParsePeResourcesOfType(Bytes(bytes), 24);
        ASSERT_TRUE(manifests.contains("#1"));
        const std::string manifest(manifests.at("#1").begin(), manifests.at("#1").end());
        for (const char* windows :
             {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
              "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
            EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + windows + "\"/>"), std::string::npos)
                << windows;
        }
        EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
        EXPECT_EQ(manifest.find(">true</dpiAware>") != std::string::npos, shipped.window);
        EXPECT_EQ(manifest.find(">system</dpiAwareness>") != std::string::npos, shipped.window);
        EXPECT_EQ(manifest.find("Microsoft.Windows.Common-Controls") != std::string::npos, shipped.window);

        const CResourceTable versions = ParsePeResourcesOfType(Bytes(bytes), 16);
        ASSERT_TRUE(versions.contains("#1"));
        EXPECT_EQ(ParseVersionText(versions.at("#1"), u"FileDescription"), shipped.description);
        EXPECT_EQ(ParseVersionText(versions.at("#1"), u"OriginalFilename"), program.filename().string());
    }
}

// The files that ship carry no debug information: it lies beside them, and they name it for the debugger.
TEST_F(PackagingWin32Test, TheShippedProgramsKeepTheirDebugInformationApart) {
    for (const TShippedProgram& shipped : kShippedPrograms) {
        SCOPED_TRACE(shipped.file);
        const std::filesystem::path program = Wine().Program(shipped.file);
        const auto sections = RunProcess({DIDFW_MINGW_OBJDUMP, "--section-headers", program.string()});
        ASSERT_EQ(sections.exitStatus, 0) << sections.err;
        EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << sections.out;
        EXPECT_NE(sections.out.find(".gnu_debuglink"), std::string::npos) << sections.out;
        EXPECT_NE(sections.out.find(".rsrc"), std::string::npos) << sections.out;
        std::filesystem::path debug = program;
        debug.replace_extension(".debug");
        const auto link = RunProcess(
            {DIDFW_MINGW_OBJDUMP, "--full-contents", "--section=.gnu_debuglink", program.string()});
        // objdump shows the bytes sixteen to a line: the name's start is on the first.
        EXPECT_NE(link.out.find(debug.filename().string().substr(0, 8)), std::string::npos) << link.out;
        const auto debugSections = RunProcess({DIDFW_MINGW_OBJDUMP, "--section-headers", debug.string()});
        EXPECT_EQ(debugSections.exitStatus, 0) << debugSections.err;
        EXPECT_NE(debugSections.out.find(".debug_info"), std::string::npos) << debugSections.out;
    }
}

} // namespace
