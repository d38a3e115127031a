// The packaging's Windows side: output files put in place by one rename, the resources written by the
// system's resource update and read back from the file and from the loaded program, the re-packaging steps
// and the start of the new executable with its quoted path.

#include "common/file_names.h"
#include "common/utf8_path.h"
#include "packaging/atomic_file.h"
#include "packaging/firmware_cipher.h"
#include "packaging/firmware_files.h"
#include "packaging/patch_executable.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"
#include "packaging/windows_command_line.h"
#include "packaging_test_support.h"
#include "windows_command_line_cases.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <chrono>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <sstream>
#include <thread>

using namespace packaging_test;

namespace {

// The system's own words for an error, as FormatMessageW gives them, less the full stop and line break that
// end them (the messages put them into sentences of their own).
std::string SystemText(DWORD code) {
    wchar_t text[512] = {};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, text, 512, nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L'.' || text[length - 1] == L' ')) {
        --length;
    }
    return Utf8FromPath(std::filesystem::path(std::wstring(text, length)));
}

// Holds a file open without sharing, as another program that uses it does.
class CFileInUse {
public:
    explicit CFileInUse(const std::filesystem::path& file)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~CFileInUse() { CloseHandle(handle_); }
    CFileInUse(const CFileInUse&) = delete;
    CFileInUse& operator=(const CFileInUse&) = delete;
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(QuoteWindowsArgumentOnWindows, CommandLineToArgvWSplitsEveryCaseBack) {
    // Each row makes a round trip: the argument is quoted, split by the system's own parser and
    // compared with what went in. This tests the quoting against Windows itself and not against
    // expected strings.
    for (const auto& row : kQuotingCases) {
        // The first word of a command line is read by other rules, so each argument comes second.
        const std::wstring line = PathFromUtf8("program " + QuoteWindowsArgument(row.argument)).wstring();
        int count = 0;
        LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(words, nullptr) << row.name;
        // Any count but two means that the quoting let the argument fall apart or vanish. The
        // count then goes into the text, such as "(split in 3)", and the comparison below shows
        // it.
        const std::string second = count == 2 ? Utf8FromPath(std::filesystem::path(words[1]))
                                              : "(split in " + std::to_string(count) + ")";
        // The array and its words are one block, freed by this single call, so the second word has
        // to be copied out before it.
        LocalFree(words);
        EXPECT_EQ(second, row.argument) << row.name;
    }
}

class AtomicFileOnWindows : public testing::Test {
protected:
    CTemporaryFolder folder_;
    // Built from folder_, which must therefore be declared first: members are initialized in the
    // order of their declaration.
    std::filesystem::path target_ = folder_ / "report.txt";
};

TEST_F(AtomicFileOnWindows, CommitReplacesTheTargetWholeAndLeavesNothingElse) {
    WriteFile(target_, "old content");
    {
        CAtomicFile file(target_);
        file.Stream() << "new";
        // Going back to the start and writing one letter turns "new" into "New", which shows that
        // the stream can be repositioned and earlier bytes overwritten before the commit.
        file.Stream().seekp(0);
        file.Stream() << "N";
        EXPECT_EQ(ReadFile(target_), "old content") << "the target is untouched until the commit";
        // The inner block ends after the commit, so the checks below also cover what the
        // destructor does once the file is in place.
        file.Commit();
    }
    EXPECT_EQ(ReadFile(target_), "New");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"report.txt"});
}

TEST_F(AtomicFileOnWindows, WithoutCommitTheTargetStaysAndTheTemporaryGoes) {
    WriteFile(target_, "old content");
    {
        // The object leaves its block without a commit, as it would when an exception ends the
        // writing. Its destructor then has to remove the temporary file.
        CAtomicFile file(target_);
        file.Stream() << "half written";
    }
    EXPECT_EQ(ReadFile(target_), "old content");
    EXPECT_EQ(folder_.Names(), std::vector<std::string>{"report.txt"});
}

TEST_F(AtomicFileOnWindows, AMissingFolderIsReported) {
    // The constructor itself must fail, before anything is written to the stream, so a caller
    // learns of a bad folder early.
    EXPECT_THROW(CAtomicFile(folder_ / "missing" / "report.txt"), std::system_error);
}

TEST(FirmwareFilesOnWindows, EncryptAndDecryptWriteBesideTheSourceWithWindowsNames) {
    CTemporaryFolder folder;
    const auto source = folder / "image.tar.s37";
    WriteFile(source, kNewImage);
    WriteFile(folder / "image.tar.enc", "an older output");
    const std::string name = Utf8FromPath(source);
    EXPECT_EQ(EncryptFirmwareFile(name), Utf8FromPath(folder / "image.tar.enc"));
    EXPECT_EQ(ReadFile(folder / "image.tar.enc").size(), kNewImage.size());
    EXPECT_EQ(DecryptFirmwareFile(Utf8FromPath(folder / "image.tar.enc")),
              Utf8FromPath(folder / "image.tar.rec"));
    EXPECT_EQ(ReadFile(folder / "image.tar.rec"), kNewImage);
    // The fixed text first, then the file and the reason.
    EXPECT_EQ(Outcome([&] { EncryptFirmwareFile(Utf8FromPath(folder / "image.tar.enc")); }),
              "Could not create output file.\n" + Utf8FromPath(folder / "image.tar.enc") +
                  " is the source file itself.");
    EXPECT_EQ(Outcome([&] { EncryptFirmwareFile(Utf8FromPath(folder / "missing.s37")); }),
              "Error opening source file.\n" + Utf8FromPath(folder / "missing.s37") + ": " +
                  SystemText(ERROR_FILE_NOT_FOUND));

    // Names are UTF-8 inside the program, whatever the system's code page.
    const std::string accented = Utf8FromPath(folder.Path()) + "\\\xC3\xA9t\xC3\xA9 image.s37";
    WriteFile(PathFromUtf8(accented), kNewImage);
    EXPECT_EQ(EncryptFirmwareFile(accented), ReplaceExtension(accented, ".enc"));
    EXPECT_EQ(ReadFile(PathFromUtf8(ReplaceExtension(accented, ".enc"))), ReadFile(folder / "image.tar.enc"));
}

// Each reason is the one the system gave, in its own words, never the C library's.
TEST(FirmwareFilesOnWindows, AFileThatCannotBeOpenedIsToldInTheSystemsOwnWords) {
    CTemporaryFolder folder;
    const auto held = folder / "held.s37";
    WriteFile(held, kNewImage);
    const CFileInUse inUse(held);
    ASSERT_TRUE(inUse.Held());
    struct TRow {
        const char* what;
        std::filesystem::path file;
        DWORD reason;
    };
    const TRow rows[] = {
        {"a file that is not there", folder / "missing.s37", ERROR_FILE_NOT_FOUND},
        {"a folder that is not there", folder / "missing" / "image.s37", ERROR_PATH_NOT_FOUND},
        {"a file another program uses", held, ERROR_SHARING_VIOLATION},
    };
    for (const TRow& row : rows) {
        const std::string file = Utf8FromPath(row.file);
        EXPECT_EQ(Outcome([&] { EncryptFirmwareFile(file); }),
                  "Error opening source file.\n" + file + ": " + SystemText(row.reason))
            << row.what;
        // The image of a patch is opened by the loader's own reading of image files.
        EXPECT_EQ(Outcome([&] {
                      WritePatchedUpdater(DIDFW_PACKAGING_PROBE, file, "3.5.1", folder / "patched.exe");
                  }),
                  row.reason == ERROR_SHARING_VIOLATION
                      ? "Error opening firmware source file.\n\"" + file +
                            "\" cannot be opened: " + SystemText(row.reason) + "."
                      : "Error opening firmware source file.\n\"" + file + "\" does not exist.")
            << row.what;
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"held.s37"});
}

// A copy of the probe updater in a folder whose name has a blank, as "Program Files" has.
class PatchOnWindows : public testing::Test {
protected:
    // The folder must exist before the copy. The original bytes are read before any patch, so that
    // later checks can tell an untouched or moved executable from a new one. The stale ".OLD" and
    // ".NEW" files are both in the way of a patch, which has to replace them.
    void SetUp() override {
        std::filesystem::create_directory(folder_);
        std::filesystem::copy_file(DIDFW_PACKAGING_PROBE, executable_);
        original_ = ReadFile(executable_);
        WriteFile(folder_ / "didfwupdate.OLD", "stale old executable");
        WriteFile(folder_ / "didfwupdate.NEW", "leftover from an earlier attempt");
        WriteFile(image_, kNewImage);
    }

    CTemporaryFolder root_;
    std::filesystem::path folder_ = root_ / "updater folder";
    std::filesystem::path executable_ = folder_ / "didfwupdate.exe";
    // The image lies outside the updater's folder, so its path and the executable's path differ in
    // their folder too.
    std::filesystem::path image_ = root_ / "new.s37";
    std::string original_;
};

TEST_F(PatchOnWindows, ResourcesWrittenByTheSystemReadBackFromTheFile) {
    const auto output = folder_ / "patched.exe";
    WritePatchedUpdater(executable_, Utf8FromPath(image_), "3.5.1", output);
    EXPECT_EQ(ReadFile(executable_), original_);
    EXPECT_EQ(DecryptedFirmware(output), kNewImage);
    // Compares the stored bytes and not the decoded text, so a terminator added to the version
    // would be noticed.
    EXPECT_EQ(ReadResource(output, kFirmwareVersionResource), EncodeUtf16Le("3.5.1"));
    EXPECT_EQ(GetFileVersionText(output), DIDFW_PROGRAM_VERSION) << "the version resource stays";
    // The source executable still yields the sample image it was built with, while the copy yields
    // the new one.
    EXPECT_EQ(DecryptedFirmware(executable_), ReadFile(DIDFW_SAMPLE_IMAGE));
}

TEST_F(PatchOnWindows, TheProgramVersionIsNotRewritten) {
    EXPECT_THROW(WriteResources(executable_, {{std::string(kFileVersionResource), {'9'}}}),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(executable_), original_);
    EXPECT_EQ(root_.Names(), (std::vector<std::string>{"new.s37", "updater folder"}));
}

TEST_F(PatchOnWindows, TheNewExecutableTakesThePathStartsWithDeleteOldAndReadsItsOwnImage) {
    std::vector<int> progress;
    PatchUpdaterExecutable(executable_, Utf8FromPath(image_), "3.5.1",
                           [&](int percent) { progress.push_back(percent); });
    EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(FirmwareVersion(executable_), "3.5.1");
    EXPECT_EQ(DecryptedFirmware(executable_), kNewImage);
    // The old executable is kept as ".OLD", in place of the stale file from SetUp, and the ".NEW"
    // file has been renamed to the executable's path.
    EXPECT_EQ(ReadFile(folder_ / "didfwupdate.OLD"), original_);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "didfwupdate.NEW"));

    // The probe writes its arguments and the firmware version its loaded image carries, then ends.
    StartPatchedUpdater(executable_);
    const auto report = folder_ / "didfwupdate.started";
    // The report can exist before the probe has finished writing it. Waiting for its last line as
    // well as for the file avoids comparing half a report.
    const auto written = [&] {
        return std::filesystem::exists(report) && ReadFile(report).find("3.5.1\n") != std::string::npos;
    };
    // Waits at most 600 times 50 ms, about 30 seconds. If the time runs out, the comparison after
    // the loop fails and shows what was written so far.
    for (int i = 0; i < 600 && !written(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadFile(report), "/DeleteOld\n3.5.1\n");
}

TEST_F(PatchOnWindows, AnOutputThatCannotBeMadeNamesItsFolder) {
    const auto gone = root_ / "gone";
    EXPECT_EQ(Outcome([&] {
                  WritePatchedUpdater(executable_, Utf8FromPath(image_), "3.5.1", gone / "patched.exe");
              }),
              "Could not commit the update to the EXE.\nCould not create a file in " + Utf8FromPath(gone) +
                  ": " + SystemText(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(root_.Names(), (std::vector<std::string>{"new.s37", "updater folder"}));
}

// Firmware goes into an updater only: a program that carries none is no updater, and a file that is no
// program is refused as well. Nothing is written for either.
TEST_F(PatchOnWindows, OnlyAnUpdaterIsPatched) {
    const auto otherProgram = folder_ / "other program.exe";
    std::filesystem::copy_file(RunningExecutablePath(), otherProgram);
    const auto output = folder_ / "patched.exe";
    EXPECT_EQ(Outcome([&] { WritePatchedUpdater(otherProgram, Utf8FromPath(image_), "3.5.1", output); }),
              "Could not commit the update to the EXE.\n" + Utf8FromPath(otherProgram) +
                  " carries no embedded firmware: it is not a KESTA DALI interface updater (didfw.exe or "
                  "didfwupdate.exe), and no other program is given one.");
    // Refused before anything is copied.
    EXPECT_EQ(Outcome([&] { WritePatchedUpdater(image_, Utf8FromPath(image_), "3.5.1", output); }),
              "Can't create new executable.\n" + Utf8FromPath(image_) +
                  " is not an updater executable: it is not a Windows executable (PE).");
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(ReadResources(otherProgram), CResourceTable{});
}

// A folder that happens to bear the ".OLD" name is not the old executable: it stays, and so does the
// updater, as the patch refuses to go on.
TEST_F(PatchOnWindows, AFolderNamedLikeTheOldExecutableIsNeverRemoved) {
    std::filesystem::remove(folder_ / "didfwupdate.OLD");
    std::filesystem::create_directory(folder_ / "didfwupdate.OLD");
    const std::string outcome =
        Outcome([&] { PatchUpdaterExecutable(executable_, Utf8FromPath(image_), "3.5.1", nullptr); });
    EXPECT_NE(outcome.find(Utf8FromPath(folder_ / "didfwupdate.OLD") + " is a folder"), std::string::npos)
        << outcome;
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "didfwupdate.OLD"));
    EXPECT_EQ(ReadFile(executable_), original_);
}

TEST_F(PatchOnWindows, AnExecutableThatCannotStartIsReported) {
    const auto missing = folder_ / "missing.exe";
    EXPECT_EQ(Outcome([&] { StartPatchedUpdater(missing); }), "Could not run new executable.\n" +
                                                                  Utf8FromPath(missing) + ": " +
                                                                  SystemText(ERROR_FILE_NOT_FOUND));
    const std::string notAProgram = Outcome([&] { StartPatchedUpdater(image_); });
    EXPECT_EQ(notAProgram.rfind("Could not run new executable.\n" + Utf8FromPath(image_) + ": ", 0), 0U)
        << notAProgram;
}

TEST(RunningProgramOnWindows, TheTestProgramCarriesNoResourcesAndKnowsItsPath) {
    // A program without these resources gives an empty table and no exception, so a caller can
    // tell "carries none" from a failed read.
    EXPECT_EQ(ReadResources(RunningExecutableFile()), CResourceTable{});
    const auto path = RunningExecutablePath();
    EXPECT_TRUE(path.is_absolute()) << Utf8FromPath(path);
    // Tied to the name of the test program: renaming the build target means changing this text
    // too.
    EXPECT_EQ(path.filename(), "packaging_tests.exe");
}

} // namespace
