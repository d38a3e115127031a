/*
 * Names, renames and flushes files through Win32, so that new content can be written beside its
 * target and then take the target's name.
 */
#include "packaging/file_replace_win32.h"

#include "common/utf8_path.h"
#include "packaging/windows_handle_win32.h"

#include <random>

// Only the random number keeps names apart, so the caller has to create the file exclusively and
// ask again when the name is taken. Staying in the target's folder lets MoveIntoPlace rename
// without crossing volumes.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& target) {
    std::random_device random;
    const auto folder = target.parent_path();
    std::filesystem::path name = L"." + target.filename().wstring() + L".tmp-" + std::to_wstring(random());
    return folder.empty() ? name : folder / name;
}

void MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The write-through flag makes the call return only once the rename is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw LastWindowsError("Could not rename " + Utf8FromPath(from) + " to " + Utf8FromPath(to));
    }
}

// FlushFileBuffers needs a handle with write access. Nothing is shared, so the caller must have
// closed its own handle first.
void FlushToDisk(const std::filesystem::path& file) {
    const CWindowsHandle handle(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle || !FlushFileBuffers(handle.Get())) {
        throw LastWindowsError("Could not write " + Utf8FromPath(file) + " to disk");
    }
}
