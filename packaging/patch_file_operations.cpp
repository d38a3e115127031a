#include "packaging/patch_file_operations.h"

#include "common/system_error.h"

#include <stdexcept>
#include <system_error>

namespace {

// Each step's failure names its files and the system's reason, which the step's own message then carries.
void ThrowIf(const std::error_code& error, const std::string& what) {
    if (error) {
        throw std::system_error(SystemReason(error), what);
    }
}

} // namespace

void CFileSystemPatchOperations::CopyExecutable(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
    std::error_code error;
    // Removing first replaces a link of that name instead of writing through it to wherever it points.
    std::filesystem::remove(to, error);
    ThrowIf(error, "Could not remove " + to.string());
    // Without copy options an existing destination is an error, so the removal above must come
    // first.
    std::filesystem::copy_file(from, to, error);
    ThrowIf(error, "Could not copy " + from.string() + " to " + to.string());
    const auto permissions = std::filesystem::status(from, error).permissions();
    ThrowIf(error, "Could not read the permissions of " + from.string());
    std::filesystem::permissions(to, permissions, error);
    ThrowIf(error, "Could not set the permissions of " + to.string());
}

CResourceTable CFileSystemPatchOperations::BeginUpdate(const std::filesystem::path& executable) {
    return ReadResources(executable);
}

void CFileSystemPatchOperations::UpdateResource(CResourceTable& pending, std::string_view name,
                                                std::vector<std::uint8_t> data) {
    // Overwrites an entry already read from the executable; emplace would keep the old image or
    // version.
    pending.insert_or_assign(std::string(name), std::move(data));
}

void CFileSystemPatchOperations::CommitUpdate(const std::filesystem::path& executable,
                                              const CResourceTable& pending) {
    WriteResources(executable, pending);
}

void CFileSystemPatchOperations::Remove(const std::filesystem::path& file) {
    std::error_code error;
    // A file only: a folder that bears the name, even an empty one, is somebody's folder.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, error))) {
        throw std::runtime_error(file.string() + " is a folder, which is left as it is");
    }
    std::filesystem::remove(file, error);
    ThrowIf(error, "Could not remove " + file.string());
}

void CFileSystemPatchOperations::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    ThrowIf(error, "Could not rename " + from.string() + " to " + to.string());
}
