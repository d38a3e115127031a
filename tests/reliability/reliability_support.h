#pragma once

// A scratch folder per test, and didfw run against it: what the reliability tests share.

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

class CScratchFolder {
public:
    CScratchFolder() {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            std::string("didfw-reliability-") + std::to_string(::getpid()) + "-" + test->name();
        for (auto& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(path_);
    }
    ~CScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    std::filesystem::path Write(const std::string& name, const std::string& content) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    std::string Read(const std::string& name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

private:
    std::filesystem::path path_;
};

struct CTimedResult {
    CProcessResult result;
    std::chrono::milliseconds elapsed{};
};

// Runs didfw with the arguments (and an optional command in front, such as a change of user) and times it;
// a run longer than the limit is killed and shows as exit status -1.
inline CTimedResult RunDidfw(std::vector<std::string> arguments, std::chrono::seconds limit,
                             std::vector<std::string> prefix = {}) {
    arguments.insert(arguments.begin(), DIDFW_PATH);
    arguments.insert(arguments.begin(), prefix.begin(), prefix.end());
    const auto start = std::chrono::steady_clock::now();
    CTimedResult timed;
    timed.result = RunProcess(arguments, {}, limit);
    timed.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return timed;
}
