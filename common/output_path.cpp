#include "common/output_path.h"

#include "common/output_path_system.h"
#include "common/utf8_path.h"

namespace {

namespace fs = std::filesystem;

// Linux gives up after 40 links in a name; so do we, as a loop of links never ends.
constexpr int kMostLinks = 40;

COutputPathError Refusal(const fs::path& asked, const fs::path& reached, std::string_view what) {
    std::string text = Utf8FromPath(asked);
    text += reached == asked ? " is " : " leads to " + Utf8FromPath(reached) + ", ";
    text += std::string(what) + ", not a regular file: outputs are written only as new files or in place of "
                                "regular files.";
    return COutputPathError(text);
}

} // namespace

std::string FileKindText(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::character:
    case fs::file_type::block:
        return "a device";
    case fs::file_type::fifo:
        return "a named pipe (FIFO)";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "a special file";
    }
}

fs::path ResolveOutputPath(const fs::path& path) {
    fs::path reached = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(reached, error);
        if (const auto refusal = SystemOutputRefusal(reached, status)) {
            throw Refusal(path, reached, *refusal);
        }
        // Nothing there, or a folder on the way that cannot be searched: the writer says why it cannot
        // make the file, naming the folder.
        if (error || status.type() == fs::file_type::not_found || fs::is_regular_file(status)) {
            return reached;
        }
        if (!fs::is_symlink(status)) {
            throw Refusal(path, reached, FileKindText(status.type()));
        }
        const fs::path target = fs::read_symlink(reached, error);
        if (error) {
            return reached;
        }
        // A relative link is relative to the folder that holds it.
        reached = target.is_absolute() ? target : reached.parent_path() / target;
    }
    throw COutputPathError(
        Utf8FromPath(path) +
        " leads through too many symbolic links (a loop of links?), not to a regular file.");
}
