#include "packaging/patch_executable.h"

#include "common/exception.h"
#include "common/file_names.h"
#include "common/firmware_version.h"
#include "common/output_path.h"
#include "common/printable_text.h"
#include "common/run_files.h"
#include "common/system_error.h"
#include "common/utf8_path.h"
#include "loader/image_error.h"
#include "loader/image_file.h"
#include "loader/image_summary.h"
#include "packaging/executable_file.h"
#include "packaging/firmware_cipher.h"
#include "packaging/patch_file_operations.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"

#include <memory>
#include <new>
#include <optional>
#include <sstream>

namespace {

constexpr std::string_view kNothingWritten = " Nothing was written.";

// An updater whose image cannot be loaded, or whose version text would not read back as the version
// meant ("3.300.0" reads as 3.44.0), is of no use: both are refused before any file is written.
void CheckVersionText(const std::string& versionText) {
    if (!IsStrictFirmwareVersionText(versionText)) {
        throw CException("The version text \"" + PrintableText(versionText) +
                         "\" is not three numbers from 0 to 255 separated by dots, such as 3.4.0." +
                         std::string(kNothingWritten));
    }
}

// The check's message without its closing sentence about the device, which is not involved here.
std::string ProblemOf(const CImageError& error) {
    std::string problem = error.Message();
    if (problem.ends_with(kNothingSentToDevice)) {
        problem.resize(problem.size() - kNothingSentToDevice.size());
    }
    return problem;
}

void CheckLoadable(std::istream& image) {
    try {
        CheckImage(image);
    } catch (const CImageError& error) {
        std::string problem = ProblemOf(error);
        if (error.Line() > 0 && !problem.starts_with("Line ")) {
            problem = "Line " + std::to_string(error.Line()) + ": " + problem;
        }
        throw CException("The firmware source file is not an image the updater can load. " + problem +
                         std::string(kNothingWritten));
    }
    image.clear();
    image.seekg(0);
}

std::vector<std::uint8_t> EncryptImageFile(const std::string& imageFile) {
    std::unique_ptr<std::istream> image;
    try {
        image = OpenImageFile(PathFromUtf8(imageFile));
    } catch (const CImageFileError& error) {
        throw CException("Error opening firmware source file.\n" + error.Detail());
    }
    // The encrypted image is held in memory and written into the executable, whose resource table is
    // believed only up to a bound.
    std::error_code error;
    if (const auto size = std::filesystem::file_size(PathFromUtf8(imageFile), error);
        !error && size > kMaxImageInMemory) {
        throw CException("The firmware source file is larger than 64 MiB, more than an updater carries." +
                         std::string(kNothingWritten));
    }
    CheckLoadable(*image);
    std::optional<std::stringstream> encrypted;
    try {
        encrypted.emplace(std::ios::in | std::ios::out | std::ios::binary);
    } catch (const std::bad_alloc&) {
        throw CException("Could not create output stream.");
    }
    EncryptFirmwareStream(*image, *encrypted);
    const std::string bytes = std::move(*encrypted).str();
    return {bytes.begin(), bytes.end()};
}

void Report(const std::function<void(int)>& progress, int percent) {
    if (progress) {
        progress(percent);
    }
}

// What made a step fail: for a file, the file and the system's reason.
std::string CauseOf(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // Its own text begins "filesystem error:" and puts the paths last, in brackets.
        std::string cause;
        for (const auto* path : {&fileError->path1(), &fileError->path2()}) {
            if (!path->empty()) {
                cause += (cause.empty() ? "" : ", ") + path->string();
            }
        }
        return (cause.empty() ? "" : cause + ": ") + SystemReason(fileError->code()).message();
    }
    return error.what();
}

// Runs one step; any failure of it becomes the step's own message, followed on a line of its own by the
// cause.
template <typename Step>
auto RunStep(const char* message, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::exception& error) {
        throw CException(std::string(message) + "\n" + CauseOf(error));
    }
}

} // namespace

void PatchUpdaterExecutable(const std::filesystem::path& executable, const std::string& imageFile,
                            const std::string& versionText, const std::function<void(int)>& progress) {
    CFileSystemPatchOperations files;
    PatchUpdaterExecutable(executable, imageFile, versionText, progress, files);
}

void PatchUpdaterExecutable(const std::filesystem::path& executable, const std::string& imageFile,
                            const std::string& versionText, const std::function<void(int)>& progress,
                            IPatchFileOperations& files) {
    CheckVersionText(versionText);
    const std::filesystem::path newExecutable =
        PathFromUtf8(ReplaceExtension(Utf8FromPath(executable), ".NEW"));
    const std::filesystem::path oldExecutable =
        PathFromUtf8(ReplaceExtension(Utf8FromPath(executable), ".OLD"));
    // Both names are written over or removed on the way: neither may be something other than a file, nor
    // the image itself.
    RunStep("Can't create new executable.", [&] {
        ResolveOutputPath(newExecutable);
        ResolveOutputPath(oldExecutable);
        const SRunFile inputs[] = {{"the image", PathFromUtf8(imageFile)}};
        const SRunFile outputs[] = {{"the new executable", newExecutable},
                                    {"the old executable", oldExecutable}};
        RefuseOutputsThatAreInputs(inputs, outputs);
    });
    std::vector<std::uint8_t> image = EncryptImageFile(imageFile);
    Report(progress, 25);

    RunStep("Can't create new executable.", [&] { files.CopyExecutable(executable, newExecutable); });
    Report(progress, 50);

    CResourceTable pending =
        RunStep("Could not open new EXE for update.", [&] { return files.BeginUpdate(newExecutable); });
    RunStep("Could not update firmware resource.",
            [&] { files.UpdateResource(pending, kFirmwareResource, std::move(image)); });
    RunStep("Could not update firmware version resource.",
            [&] { files.UpdateResource(pending, kFirmwareVersionResource, EncodeUtf16Le(versionText)); });
    RunStep("Could not commit the update to the EXE.", [&] { files.CommitUpdate(newExecutable, pending); });
    Report(progress, 75);

    try {
        files.Remove(oldExecutable);
    } catch (const std::exception&) {
        // Usually there is none; a ".OLD" that stays makes the next rename fail with its own message.
    }
    RunStep("Could not rename the running EXE.", [&] { files.Rename(executable, oldExecutable); });
    try {
        files.Rename(newExecutable, executable);
    } catch (const std::exception& error) {
        const std::string cause = CauseOf(error);
        // Leaving the previous executable under ".OLD" would leave no updater at its path at all.
        try {
            files.Rename(oldExecutable, executable);
        } catch (const std::exception&) {
            // Nothing more can be done; the message still says which step failed.
        }
        throw CException("Could not rename the new EXE file extension.\n" + cause);
    }
    Report(progress, 100);
}

void WritePatchedUpdater(const std::filesystem::path& input, const std::string& imageFile,
                         const std::string& versionText, const std::filesystem::path& output) {
    // A pipe or a device would be read as an executable with nothing in it; a missing file fails below.
    std::error_code error;
    const auto status = std::filesystem::status(input, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw CException("Can't create new executable: " + PrintableText(Utf8FromPath(input)) +
                         " is not a regular file.");
    }
    // The copy replaces a regular file at most, and never one that it is made from.
    RunStep("Can't create new executable.", [&] {
        ResolveOutputPath(output);
        const SRunFile inputs[] = {{"the executable", input}, {"the image", PathFromUtf8(imageFile)}};
        const SRunFile outputs[] = {{"the output", output}};
        RefuseOutputsThatAreInputs(inputs, outputs);
    });
    // Before anything is copied: a file that is no updater of this system (a document, a large sparse
    // file) would be copied block for block and given a table that nothing reads.
    RunStep("Can't create new executable.", [&] { CheckPatchableExecutable(input); });
    CheckVersionText(versionText);
    CResourceTable changes;
    changes.emplace(kFirmwareResource, EncryptImageFile(imageFile));
    changes.emplace(kFirmwareVersionResource, EncodeUtf16Le(versionText));
    RunStep("Could not commit the update to the EXE.", [&] { WriteResources(input, changes, output); });
}
