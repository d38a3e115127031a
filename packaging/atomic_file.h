#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

// A file written beside its final name and put in place only when complete: the target is either left
// as it was or replaced by the whole new content, never by a half-written file, also after a crash or a
// power loss.
class CAtomicFile {
public:
    // Creates an empty temporary file in the target's folder, with the given permission bits (by default
    // those of a new file under the process's umask). A target that is a symbolic link stands for the file
    // its links lead to: that file is replaced, in its own folder, and the links stay. Throws
    // COutputPathError (common/output_path.h) when what stands at the target is no regular file (a device,
    // a named pipe, a socket, a folder, /dev/stdout), as it would be destroyed, and std::system_error when
    // the temporary file cannot be made.
    explicit CAtomicFile(const std::filesystem::path& target,
                         std::optional<std::filesystem::perms> permissions = std::nullopt);
    // Removes the temporary file unless Commit succeeded. Never throws.
    ~CAtomicFile();
    CAtomicFile(const CAtomicFile&) = delete;
    CAtomicFile& operator=(const CAtomicFile&) = delete;

    // Where the content goes; the stream is seekable.
    std::ostream& Stream() noexcept;

    // Writes the content to disk, renames the file to the target (replacing a file of that name) and
    // writes the folder's entry to disk. Throws std::system_error, with the system's reason when a write
    // to the stream failed, only before the rename; the target then stays as it was. Once renamed, the target
    // holds the new content; should the folder's entry fail to reach the disk, a power loss may still
    // bring back the old file, which is all that can go wrong after the rename.
    void Commit();

private:
    // The temporary file and its stream, held by the system's own implementation file.
    class CImpl;
    std::unique_ptr<CImpl> impl_;
};
