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

const std::string kNewImage = "S00F00006E657720696D61676520202023\r\nS1060100AABBCCC7\r\nS9030000FC\r\n";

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
