#pragma once

#include "common/exception.h"
#include "common/file_descriptor.h"
#include "support/temporary_folder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace packaging_test {

// Names each row of a table of cases by its name field.
struct CRowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    EXPECT_TRUE(stream.is_open()) << file;
    std::ostringstream content;
    content << stream.rdbuf();
    return std::move(content).str();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << content;
    ASSERT_TRUE(stream.good()) << file;
}

inline std::string Bytes(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Reproducible bytes that look like nothing in particular.
inline std::string PseudoRandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// What an action ended with: "" when it returned, else the CException's text, or "other: " and the
// text of any other exception.
inline std::string Outcome(const std::function<void()>& action) {
    try {
        action();
        return "";
    } catch (const CException& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

// Runs the action as the user nobody when the tests run as root, since root is not stopped by file
// permissions, and returns its Outcome. nullopt when it could not be run that way.
inline std::optional<std::string> OutcomeAsUnprivilegedUser(const std::function<void()>& action) {
    if (::geteuid() != 0) {
        return Outcome(action);
    }
    int ends[2];
    if (::pipe(ends) != 0) {
        return std::nullopt;
    }
    CFileDescriptor reader(ends[0]);
    CFileDescriptor writer(ends[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        std::string result = "could not become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            result = Outcome(action);
        }
        const auto written = ::write(writer.Get(), result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    writer.Reset();
    std::string result;
    char buffer[256];
    for (ssize_t count; (count = ::read(reader.Get(), buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(count));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || result == "could not become nobody") {
        return std::nullopt;
    }
    return result;
}

} // namespace packaging_test
