#include "packaging/patch_executable.h"

#include "common/exception.h"
#include "common/file_names.h"
#include "packaging/firmware_cipher.h"
#include "packaging/patch_file_operations.h"
#include "packaging/resources.h"

#include <fstream>
#include <new>
#include <optional>
#include <sstream>

namespace {

std::vector<std::uint8_t> EncryptImageFile(const std::string& imageFile) {
    std::error_code error;
    std::ifstream image;
    if (!std::filesystem::is_directory(imageFile, error)) {
        image.open(imageFile, std::ios::binary);
    }
    if (!image.is_open()) {
        throw CException("Error opening firmware source file.");
    }
    std::optional<std::stringstream> encrypted;
    try {
        encrypted.emplace(std::ios::in | std::ios::out | std::ios::binary);
    } catch (const std::bad_alloc&) {
        throw CException("Could not create output stream.");
    }
    EncryptFirmwareStream(image, *encrypted);
    const std::string bytes = std::move(*encrypted).str();
    return {bytes.begin(), bytes.end()};
}

void Report(const std::function<void(int)>& progress, int percent) {
    if (progress) {
        progress(percent);
    }
}

// Runs one step; any failure of it becomes the step's own message.
template <typename Step>
auto RunStep(const char* message, Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::exception&) {
        throw CException(message);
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
    std::vector<std::uint8_t> image = EncryptImageFile(imageFile);
    Report(progress, 25);

    const std::filesystem::path newExecutable = ReplaceExtension(executable.string(), ".NEW");
    const std::filesystem::path oldExecutable = ReplaceExtension(executable.string(), ".OLD");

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
    } catch (const std::exception&) {
        // Leaving the previous executable under ".OLD" would leave no updater at its path at all.
        try {
            files.Rename(oldExecutable, executable);
        } catch (const std::exception&) {
            // Nothing more can be done; the message still says which step failed.
        }
        throw CException("Could not rename the new EXE file extension.");
    }
    Report(progress, 100);
}

void WritePatchedUpdater(const std::filesystem::path& input, const std::string& imageFile,
                         const std::string& versionText, const std::filesystem::path& output) {
    CResourceTable changes;
    changes.emplace(kFirmwareResource, EncryptImageFile(imageFile));
    changes.emplace(kFirmwareVersionResource, EncodeUtf16Le(versionText));
    RunStep("Can't create new executable.", [&] { ReadResources(input); });
    RunStep("Could not commit the update to the EXE.", [&] { WriteResources(input, changes, output); });
}
