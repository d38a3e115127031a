/*
 * Patches copies of a small probe program with a new firmware image and version, and checks the
 * files, the reported progress and what the patched program prints when it runs. A patch copies
 * the executable to ".NEW", puts the resources into the copy, moves the running file to ".OLD" and
 * the new one to its path. To test a stop at each step, a wrapper around the real file operations
 * throws at one chosen step, and a table states what must be on disk afterwards. The rule behind
 * the tests is that a working updater stays at its path after a failure.
 */
#include "packaging/firmware_cipher.h"
#include "packaging/patch_executable.h"
#include "packaging/patch_file_operations.h"
#include "packaging/resources.h"
#include "packaging_test_support.h"
#include "support/child_process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace packaging_test;

namespace {

// Runs the probe program at path and returns what it printed, or "(failed)".
std::string RunProbe(const std::filesystem::path& path) {
    // Standard output and error are joined, so an unexpected message from the probe makes the
    // comparison fail and is shown with it.
    const CProcessResult run = RunProcess({path.string()});
    return run.exitStatus == 0 ? run.out + run.err : "(failed)";
}

// A copy of the probe updater in a folder of its own, with a stale ".OLD" from an earlier patch.
class PatchExecutable : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(DIDFW_PACKAGING_PROBE, executable_);
        // Read before any patch: the tests compare it with the executable after a failure and with
        // ".OLD" after a success.
        original_ = ReadFile(executable_);
        WriteFile(folder_ / "didfwupdate.OLD", "stale old executable");
        WriteFile(image_, kNewImage);
    }

    std::function<void(int)> Recorder() {
        // The function holds a pointer to the fixture, which outlives each call made in a test.
        // The percentages are collected in call order, so a missing, repeated or misplaced report
        // shows.
        return [this](int percent) { progress_.push_back(percent); };
    }

    CTemporaryFolder folder_;
    std::filesystem::path executable_ = folder_ / "didfwupdate";
    std::filesystem::path image_ = folder_ / "new.s37";
    std::string original_;
    std::vector<int> progress_;
};

TEST_F(PatchExecutable, TheNewExecutableTakesThePathAndTheOldOneWaitsAsOld) {
    // Taken before the patch, because afterwards another file stands at this path and has to have
    // the same permission bits.
    const auto permissions = std::filesystem::status(executable_).permissions();
    WriteFile(folder_ / "didfwupdate.NEW", "leftover from an earlier attempt");

    PatchUpdaterExecutable(executable_, image_.string(), "3.5.1", Recorder());

    // The stop cases below show what the values mark: 25 comes before the copy, 50 after it, 75
    // once the resources are committed and 100 after both renames.
    EXPECT_EQ(progress_, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(DecryptedFirmware(executable_), kNewImage);
    EXPECT_EQ(FirmwareVersion(executable_), "3.5.1");
    EXPECT_EQ(GetFileVersionText(executable_), DIDFW_PROGRAM_VERSION) << "other resources stay";
    EXPECT_EQ(ReadFile(folder_ / "didfwupdate.OLD"), original_);
    // The list has no "didfwupdate.NEW", so the leftover was replaced and then renamed, and no
    // temporary file remains.
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"didfwupdate", "didfwupdate.OLD", "new.s37"}));
    EXPECT_EQ(std::filesystem::status(executable_).permissions(), permissions);
    // Running the result shows that it is still a valid program and finds the new version in
    // itself, which reading the resources from the file does not prove.
    EXPECT_EQ(RunProbe(executable_), std::string(DIDFW_PROGRAM_VERSION) + "\n3.5.1\n");
}

TEST_F(PatchExecutable, TheVersionTextIsStoredAsGivenWithoutTerminator) {
    // An empty function is passed for the progress, so a caller need not supply one.
    PatchUpdaterExecutable(executable_, image_.string(), "3.4.0", {});
    // Five characters of two bytes each, low byte first, make ten bytes: '3' is 33 00 and '.' is
    // 2E 00. A terminator would add two zero bytes.
    EXPECT_EQ(ReadResource(executable_, kFirmwareVersionResource),
              (std::vector<std::uint8_t>{0x33, 0x00, 0x2E, 0x00, 0x34, 0x00, 0x2E, 0x00, 0x30, 0x00}));
    // An updater whose version cannot be read back as meant is never written.
    const auto before = ReadFile(executable_);
    EXPECT_EQ(
        Outcome([&] { PatchUpdaterExecutable(executable_, image_.string(), "not a version", {}); }),
        "The version text \"not a version\" is not three numbers from 0 to 255 separated by dots, such as "
        "3.4.0. Nothing was written.");
    // The executable was already patched once above, so the refused call must leave that result,
    // version 3.4.0, and not the state from SetUp.
    EXPECT_EQ(FirmwareVersion(executable_), "3.4.0");
    EXPECT_EQ(ReadFile(executable_), before);
}

TEST_F(PatchExecutable, AMissingImageChangesNoFile) {
    const auto before = folder_.Names();
    EXPECT_EQ(Outcome([&] {
                  PatchUpdaterExecutable(executable_, (folder_ / "missing.s37").string(), "3.5.1",
                                         Recorder());
              }),
              "Error opening firmware source file.\n\"" + (folder_ / "missing.s37").string() +
                  "\" does not exist.");
    // No progress at all means that the image is opened before the first step is reported, and so
    // before the copy is made.
    EXPECT_TRUE(progress_.empty());
    EXPECT_EQ(folder_.Names(), before);
    EXPECT_EQ(ReadFile(executable_), original_);
}

// An updater whose embedded image cannot be loaded can never update a device: it is not written at all.
TEST_F(PatchExecutable, AnImageThatCannotBeLoadedChangesNoFile) {
    struct TRow {
        const char* name;
        std::string image;
        std::string message;
    };
    // In the second row the data starts at FFFE: bytes 01 and 02 fit at FFFE and FFFF, while 03
    // and 04 would fall on 10000 and 10001. The first row has a header and an end record but no
    // data record between them.
    const TRow rows[] = {
        {"no data to load", "S00600004844521B\nS9030000FC\n",
         "The firmware source file is not an image the updater can load. The firmware image holds no data to "
         "load, so loading it would erase the device and write nothing. Nothing was written."},
        {"data past FFFF", "S107FFFE01020304F4\n",
         "The firmware source file is not an image the updater can load. Line 1 of the firmware image: the "
         "record's 4 data bytes at address FFFE would run past FFFF, the end of the device's memory. Nothing "
         "was written."},
        {"not an image", "plain text\n",
         "The firmware source file is not an image the updater can load. Line 1: Invalid object file format. "
         "Nothing was written."},
    };
    const auto before = folder_.Names();
    for (const TRow& row : rows) {
        // Each round overwrites the same image file, so the list of names taken before the loop
        // stays valid for every row.
        WriteFile(image_, row.image);
        EXPECT_EQ(Outcome([&] { PatchUpdaterExecutable(executable_, image_.string(), "3.5.1", Recorder()); }),
                  row.message)
            << row.name;
        EXPECT_TRUE(progress_.empty()) << row.name;
        EXPECT_EQ(folder_.Names(), before) << row.name;
        EXPECT_EQ(ReadFile(executable_), original_) << row.name;
    }
}

enum class EStep { Copy, Begin, UpdateFirmware, UpdateVersion, Commit, RemoveOld, RenameRunning, RenameNew };

// The real file steps, with one of them failing.
class CFailingPatchOperations final : public IPatchFileOperations {
public:
    // An object fails at the one step it is given and passes the other calls on to the real
    // operations, so the files on disk are those of a real patch up to that point.
    explicit CFailingPatchOperations(EStep failing) : failing_(failing) {}

    void CopyExecutable(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // As in the other overrides, the check comes before the real call, so a failing step has
        // not touched any file when it throws.
        FailAt(EStep::Copy);
        real_.CopyExecutable(from, to);
    }
    CResourceTable BeginUpdate(const std::filesystem::path& executable) override {
        FailAt(EStep::Begin);
        return real_.BeginUpdate(executable);
    }
    void UpdateResource(CResourceTable& pending, std::string_view name,
                        std::vector<std::uint8_t> data) override {
        // The same operation serves both resources, so the name decides which step this is; any
        // name but the firmware's counts as the version.
        FailAt(name == kFirmwareResource ? EStep::UpdateFirmware : EStep::UpdateVersion);
        // The real call gets the pending table but not the executable's path. The resources gather
        // in the table until CommitUpdate writes them, which is why a failure here leaves ".NEW"
        // unpatched.
        real_.UpdateResource(pending, name, std::move(data));
    }
    void CommitUpdate(const std::filesystem::path& executable, const CResourceTable& pending) override {
        FailAt(EStep::Commit);
        real_.CommitUpdate(executable, pending);
    }
    void Remove(const std::filesystem::path& file) override {
        FailAt(EStep::RemoveOld);
        real_.Remove(file);
    }
    void Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // The first rename moves the running executable aside, the second puts the new one in place; a
        // third, moving the old one back, never fails here.
        const int rename = renames_++;
        // The counter has already been raised when this throws, so a rename made while recovering
        // counts as the next one.
        if (rename < 2) {
            FailAt(rename == 0 ? EStep::RenameRunning : EStep::RenameNew);
        }
        real_.Rename(from, to);
    }

private:
    void FailAt(EStep step) const {
        if (step == failing_) {
            // The exception carries no path, and on Linux the text of io_error is "Input/output
            // error", the second line that the stop test expects.
            throw std::filesystem::filesystem_error("injected", std::make_error_code(std::errc::io_error));
        }
    }

    EStep failing_;
    // Counts over the whole life of the object, so one object serves one patch; in a second run
    // the renames would no longer fail.
    int renames_ = 0;
    CFileSystemPatchOperations real_;
};

// What is left at ".NEW" after a stop: no file, an exact copy of the running executable, or a copy
// with both new resources.
enum class ENew { Absent, Unpatched, Patched };

struct CStopCase {
    const char* name;
    EStep failing;
    std::string message;
    ENew newFile;
    std::string oldFile; // "stale", "absent" or "original"
    // The percentages reported before the failure; 100 appears in no row because the last rename
    // has not succeeded.
    std::vector<int> progress;

    friend void PrintTo(const CStopCase& row, std::ostream* out) { *out << row.name; }
};

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PatchExecutableStop : public PatchExecutable, public testing::WithParamInterface<CStopCase> {};

TEST_P(PatchExecutableStop, LeavesAWorkingUpdaterAtItsPath) {
    const auto& row = GetParam();
    CFailingPatchOperations files(row.failing);
    // The step's own text, then the cause: the injected failure has no file, only the system's reason.
    EXPECT_EQ(
        Outcome([&] { PatchUpdaterExecutable(executable_, image_.string(), "3.5.1", Recorder(), files); }),
        row.message + std::string("\nInput/output error"));
    EXPECT_EQ(progress_, row.progress);

    EXPECT_EQ(ReadFile(executable_), original_) << "the running executable stays at its path";
    // Byte equality shows that the file is the old one; running it also shows that it still starts
    // and reports the firmware version it was built with. The macro must be a string literal,
    // since it is joined with the texts beside it.
    EXPECT_EQ(RunProbe(executable_), std::string(DIDFW_PROGRAM_VERSION) + "\n" DIDFW_FIRMWARE_VERSION "\n");

    const auto newExecutable = folder_ / "didfwupdate.NEW";
    switch (row.newFile) {
    case ENew::Absent:
        EXPECT_FALSE(std::filesystem::exists(newExecutable));
        break;
    case ENew::Unpatched:
        EXPECT_EQ(ReadFile(newExecutable), original_);
        break;
    case ENew::Patched:
        // The finished file stays at ".NEW" when a rename fails, and it must be complete, with
        // both the image and the version.
        EXPECT_EQ(DecryptedFirmware(newExecutable), kNewImage);
        EXPECT_EQ(FirmwareVersion(newExecutable), "3.5.1");
        break;
    }
    const auto oldExecutable = folder_ / "didfwupdate.OLD";
    // The stale ".OLD" is removed only after the commit. A stop at or before the commit therefore
    // leaves it, and a stop at a rename finds it gone.
    if (row.oldFile == "absent") {
        EXPECT_FALSE(std::filesystem::exists(oldExecutable));
    } else {
        EXPECT_EQ(ReadFile(oldExecutable), row.oldFile == "stale" ? "stale old executable" : original_);
    }
}

// The last row traces the recovery: the stale ".OLD" is removed, the running executable is moved
// there, the second rename fails, and a third moves the executable back. So ".OLD" is absent
// again, ".NEW" is patched and the progress ends at 75.
INSTANTIATE_TEST_SUITE_P(
    Steps, PatchExecutableStop,
    testing::Values(
        CStopCase{"copy", EStep::Copy, "Can't create new executable.", ENew::Absent, "stale", {25}},
        CStopCase{"open_for_update",
                  EStep::Begin,
                  "Could not open new EXE for update.",
                  ENew::Unpatched,
                  "stale",
                  {25, 50}},
        CStopCase{"firmware_resource",
                  EStep::UpdateFirmware,
                  "Could not update firmware resource.",
                  ENew::Unpatched,
                  "stale",
                  {25, 50}},
        CStopCase{"version_resource",
                  EStep::UpdateVersion,
                  "Could not update firmware version resource.",
                  ENew::Unpatched,
                  "stale",
                  {25, 50}},
        CStopCase{"commit",
                  EStep::Commit,
                  "Could not commit the update to the EXE.",
                  ENew::Unpatched,
                  "stale",
                  {25, 50}},
        CStopCase{"rename_running",
                  EStep::RenameRunning,
                  "Could not rename the running EXE.",
                  ENew::Patched,
                  "absent",
                  {25, 50, 75}},
        CStopCase{"rename_new_moves_the_old_one_back",
                  EStep::RenameNew,
                  "Could not rename the new EXE file extension.",
                  ENew::Patched,
                  "absent",
                  {25, 50, 75}}),
    CRowName());

TEST_F(PatchExecutable, AFailedRemovalOfTheOldFileIsIgnored) {
    CFailingPatchOperations files(EStep::RemoveOld);
    PatchUpdaterExecutable(executable_, image_.string(), "3.5.1", Recorder(), files);
    EXPECT_EQ(progress_, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(FirmwareVersion(executable_), "3.5.1");
    // The stale file could not be removed, yet ".OLD" now holds the former executable: the rename
    // replaced the stale file, so the removal is not needed for the patch to succeed.
    EXPECT_EQ(ReadFile(folder_ / "didfwupdate.OLD"), original_);
}

TEST_F(PatchExecutable, ThePatchedUpdaterStartsWithDeleteOld) {
    PatchUpdaterExecutable(executable_, image_.string(), "3.5.1", {});
    StartPatchedUpdater(executable_);

    // The probe writes its arguments and the firmware version it carries, then ends.
    const auto report = folder_ / "didfwupdate.started";
    // Waits at most 200 times 50 ms, about 10 seconds, for the report to appear.
    for (int i = 0; i < 200 && !std::filesystem::exists(report); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // With WNOHANG the call returns 0 while a child is still running, and its process id or -1
    // once none is left to wait for. The report is read only after that, so it is complete, and
    // the ended child is collected.
    for (int i = 0; i < 200 && ::waitpid(-1, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadFile(report), "/DeleteOld\n3.5.1\n");
}

TEST_F(PatchExecutable, AnExecutableThatCannotStartIsReported) {
    // The failure to start reaches the caller as an exception with the path and the system's
    // reason, and not merely as a child that ends early.
    EXPECT_EQ(Outcome([&] { StartPatchedUpdater(folder_ / "missing"); }), "Could not run new executable.\n" +
                                                                              (folder_ / "missing").string() +
                                                                              ": No such file or directory");
    // Without execute permission even root may not run it.
    std::filesystem::permissions(executable_, std::filesystem::perms(0644));
    EXPECT_EQ(Outcome([&] { StartPatchedUpdater(executable_); }),
              "Could not run new executable.\n" + executable_.string() + ": Permission denied");
}

TEST_F(PatchExecutable, WritePatchedUpdaterWritesACopyWithTheNewImage) {
    const auto output = folder_ / "patched";
    // This function writes to a path of the caller's choice and leaves the executable where it is,
    // so there is no ".OLD" and no rename of the running file.
    WritePatchedUpdater(executable_, image_.string(), "3.5.1", output);
    EXPECT_EQ(ReadFile(executable_), original_);
    EXPECT_EQ(DecryptedFirmware(output), kNewImage);
    EXPECT_EQ(FirmwareVersion(output), "3.5.1");
    EXPECT_EQ(RunProbe(output), std::string(DIDFW_PROGRAM_VERSION) + "\n3.5.1\n");

    EXPECT_EQ(
        Outcome([&] { WritePatchedUpdater(executable_, (folder_ / "missing").string(), "3.5.1", output); }),
        "Error opening firmware source file.\n\"" + (folder_ / "missing").string() + "\" does not exist.");
    // The executable to copy is missing here while the image is good, so the text is that of the
    // copy step and then names the file that could not be read.
    EXPECT_EQ(
        Outcome([&] { WritePatchedUpdater(folder_ / "missing", image_.string(), "3.5.1", folder_ / "x"); }),
        "Can't create new executable.\nCould not read " + (folder_ / "missing").string() +
            ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "x"));
    // An output that cannot be made names its folder and the system's reason.
    WriteFile(folder_ / "plain", "a file, not a folder");
    struct TRow {
        std::filesystem::path output;
        std::string cause;
    };
    const TRow rows[] = {
        {folder_ / "gone" / "patched",
         "Could not create a file in " + (folder_ / "gone").string() + ": No such file or directory"},
        {folder_ / "plain" / "patched",
         "Could not create a file in " + (folder_ / "plain").string() + ": Not a directory"},
    };
    for (const TRow& row : rows) {
        // The text is that of the commit, so the executable and the image were read without error
        // before the output's folder turned out to be unusable.
        EXPECT_EQ(Outcome([&] { WritePatchedUpdater(executable_, image_.string(), "3.5.1", row.output); }),
                  "Could not commit the update to the EXE.\n" + row.cause);
    }
}

} // namespace
