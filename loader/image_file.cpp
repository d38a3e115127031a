#include "loader/image_file.h"

#include "common/exception.h"
#include "loader/image_check.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

CImageError TooLarge() {
    return {"The firmware image is not a regular file and is larger than 64 MiB, more than is read into "
            "memory." +
                std::string(kNothingSentToDevice),
            0};
}

} // namespace

std::unique_ptr<std::istream> OpenImageFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || fs::is_directory(status)) {
        return nullptr;
    }
    auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!file->is_open()) {
        return nullptr;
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
            throw TooLarge();
        }
    }
    if (file->bad()) {
        throw CException("The firmware image could not be read.");
    }
    return std::make_unique<std::istringstream>(std::move(bytes), std::ios::in | std::ios::binary);
}
