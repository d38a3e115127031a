#include "loader/image_file.h"

#include "common/system_error.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::string_view kUnableToOpen = "Unable to open file.";

std::string Quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace

std::unique_ptr<std::istream> OpenImageFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) {
        throw CImageFileError(kUnableToOpen, Quoted(path) + " does not exist.");
    }
    if (error) {
        throw CImageFileError(kUnableToOpen,
                              Quoted(path) + " cannot be opened: " + SystemReason(error).message() + ".");
    }
    if (fs::is_directory(status)) {
        throw CImageFileError(kUnableToOpen, Quoted(path) + " is a folder.");
    }
    ClearSystemReason();
    auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!file->is_open()) {
        // The stream does not say why; the system's open behind it leaves the reason for the thread.
        throw CImageFileError(kUnableToOpen,
                              Quoted(path) + " cannot be opened: " + LastSystemReason().message() + ".");
    }
    if (fs::is_regular_file(status)) {
        return file;
    }

    // A pipe gives its bytes once: keep them all, up to one byte more than an image may have.
    std::string bytes;
    std::vector<char> chunk(std::size_t{64} * 1024);
    while (*file) {
        file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        bytes.append(chunk.data(), static_cast<std::size_t>(file->gcount()));
        if (bytes.size() > kMaxImageInMemory) {
            throw CImageFileError({}, "The firmware image " + Quoted(path) +
                                          " is not a regular file and is larger than 64 MiB, more than is "
                                          "read into memory.");
        }
    }
    if (file->bad()) {
        throw CImageFileError({}, "The firmware image " + Quoted(path) + " could not be read.");
    }
    return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
}
