#pragma once

// A folder of the test's own under the system's temporary folder, removed with everything in it when the
// object goes (also after a test took away its own permissions on it). Others may enter and read it, so
// that a check run as another user can reach its files; only the test's user can write it.

#include <filesystem>
#include <string>
#include <vector>

class CTemporaryFolder {
public:
    CTemporaryFolder();
    ~CTemporaryFolder();
    CTemporaryFolder(const CTemporaryFolder&) = delete;
    CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes a file of the folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& content) const;
    // The content of a file of the folder; empty when it cannot be read.
    std::string Read(const std::string& name) const;
    // The names of the files in the folder, sorted.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path path_;
};
