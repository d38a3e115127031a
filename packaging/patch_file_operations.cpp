#include "packaging/patch_file_operations.h"

void CFileSystemPatchOperations::CopyExecutable(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
    // Removing first replaces a link of that name instead of writing through it to wherever it points.
    std::filesystem::remove(to);
    std::filesystem::copy_file(from, to);
    std::filesystem::permissions(to, std::filesystem::status(from).permissions());
}

CResourceTable CFileSystemPatchOperations::BeginUpdate(const std::filesystem::path& executable) {
    return ReadResources(executable);
}

void CFileSystemPatchOperations::UpdateResource(CResourceTable& pending, std::string_view name,
                                                std::vector<std::uint8_t> data) {
    pending.insert_or_assign(std::string(name), std::move(data));
}

void CFileSystemPatchOperations::CommitUpdate(const std::filesystem::path& executable,
                                              const CResourceTable& pending) {
    WriteResources(executable, pending);
}

void CFileSystemPatchOperations::Remove(const std::filesystem::path& file) {
    std::filesystem::remove(file);
}

void CFileSystemPatchOperations::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);
}
