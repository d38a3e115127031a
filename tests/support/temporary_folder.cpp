/*
 * Creates a folder with a random name for one test and lets the test write, read and list files in
 * it by plain name. The constructor leaves path_ naming a folder that this object made, or throws,
 * so the other methods and the recursive removal in the destructor use path_ without checking it.
 */
#include "support/temporary_folder.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

CTemporaryFolder::CTemporaryFolder() {
    // create_directory reports whether it made the folder, so a name another test took is never shared.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << "didfw-test-" << std::hex << random();
        const auto candidate = std::filesystem::temp_directory_path() / name.str();
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            // The umask cuts the permissions create_directory gives: under 077 the folder would be
            // 0700 and another user could not enter it.
            std::filesystem::permissions(path_, std::filesystem::perms(0755));
            return;
        }
    }
    throw std::runtime_error("no free name for a temporary folder");
}

CTemporaryFolder::~CTemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path CTemporaryFolder::Write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    // The unnamed stream closes at the end of this statement, so the content is in the file before
    // its path is returned.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    return file;
}

std::string CTemporaryFolder::Read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> CTemporaryFolder::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}
