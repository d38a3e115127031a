// didfw.exe's packaging under Wine against Linux's didfw: images encrypted on one system read on the
// other, updaters patched by didfw.exe read by both, and the resources of the built didfw.exe.

#include "packaging/firmware_cipher.h"
#include "packaging/pe_resources.h"
#include "support/child_process.h"
#include "support/temporary_folder.h"
#include "support/wine_session.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kNewImage = "S00F00006E657720696D61676520202020A0\r\nS1060100AABBCCC7\r\nS9030000FC\r\n";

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
    static std::string W(const std::filesystem::path& path) { return CWineSession::WindowsPath(path); }

    // One session for the whole program: starting Wine is the slow part.
    static const CWineSession& Wine() {
        static const CWineSession session;
        return session;
    }

    static inline const std::filesystem::path kDidfwExe{DIDFW_EXE_PATH};
    CTemporaryFolder folder_;
};

TEST_F(PackagingWin32Test, EncryptedOnOneSystemDecryptsOnTheOtherByteForByte) {
    // The sample is not a whole number of blocks long, so the tail rule is crossed too.
    const std::string sample = ReadFile(DIDFW_SAMPLE_IMAGE);
    ASSERT_NE(sample.size() % 16, 0u);
    std::filesystem::create_directory(folder_ / "windows");
    std::filesystem::create_directory(folder_ / "linux");
    const auto windowsImage = folder_.Write("windows/image.s37", sample);
    const auto linuxImage = folder_.Write("linux/image.s37", sample);

    Windows({"encrypt", W(windowsImage)});
    Linux({"encrypt", linuxImage.string()});
    const std::string windowsEncrypted = folder_.Read("windows/image.enc");
    ASSERT_EQ(windowsEncrypted.size(), sample.size());
    EXPECT_TRUE(windowsEncrypted == folder_.Read("linux/image.enc"))
        << "the same cipher gives the same bytes";

    // Each system decrypts what the other encrypted.
    std::filesystem::rename(folder_ / "windows/image.enc", folder_ / "linux/from-windows.enc");
    std::filesystem::rename(folder_ / "linux/image.enc", folder_ / "windows/from-linux.enc");
    Linux({"decrypt", (folder_ / "linux/from-windows.enc").string()});
    Windows({"decrypt", W(folder_ / "windows/from-linux.enc")});
    EXPECT_TRUE(folder_.Read("linux/from-windows.rec") == sample);
    EXPECT_TRUE(folder_.Read("windows/from-linux.rec") == sample);
}

TEST_F(PackagingWin32Test, AnUpdaterPatchedOnWindowsShowsItsNewImageOnBothSystems) {
    const auto copy = folder_ / "didfw copy.exe";
    std::filesystem::copy_file(kDidfwExe, copy);
    const auto image = folder_.Write("new.s37", kNewImage);
    const auto patched = folder_ / "patched.exe";
    Windows({"patch", "--exe", W(copy), "--image", W(image), "--version", "3.5.1", "--output", W(patched)});
    EXPECT_TRUE(ReadFile(copy) == ReadFile(kDidfwExe)) << "the input stays as it was";

    const std::string expected = "Program version: " DIDFW_PROGRAM_VERSION
                                 "\nEmbedded firmware version: 3.5.1\nEmbedded image: S-record, " +
                                 std::to_string(kNewImage.size()) + " bytes, ";
    for (const auto& [how, shown] : {std::pair{"didfw.exe info of the file", Windows({"info", W(patched)})},
                                     std::pair{"its own info", Windows({"info"}, patched)},
                                     std::pair{"Linux didfw info", Linux({"info", patched.string()})}}) {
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
    const CResourceTable resources =
        ParsePeResources(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(resources.contains("FIRMWARE"));
    std::istringstream encrypted(
        std::string(resources.at("FIRMWARE").begin(), resources.at("FIRMWARE").end()));
    std::ostringstream plain;
    DecryptFirmwareStream(encrypted, plain);
    EXPECT_TRUE(plain.str() == sample);
    EXPECT_EQ(resources.at("FIRMWAREVER"), EncodeUtf16Le(DIDFW_FIRMWARE_VERSION));
    const auto& fileVersion = resources.at("FileVersion");
    EXPECT_EQ(std::string(fileVersion.begin(), fileVersion.end()), DIDFW_PROGRAM_VERSION);
}

} // namespace
