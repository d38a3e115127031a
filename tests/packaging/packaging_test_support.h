#pragma once

#include "common/exception.h"
#include "packaging/firmware_cipher.h"
#include "packaging/resources.h"
#include "packaging/utf16.h"
#include "support/temporary_folder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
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

// A small plain image that differs from the embedded sample, for re-packaging.
inline const std::string kNewImage =
    "S00F00006E657720696D61676520202023\r\nS1060100AABBCCC7\r\nS9030000FC\r\n";

// The image an executable carries, decrypted; "(none)" when it carries none.
inline std::string DecryptedFirmware(const std::filesystem::path& executable) {
    const auto encrypted = ReadResource(executable, kFirmwareResource);
    if (!encrypted) {
        return "(none)";
    }
    std::istringstream source(Bytes(*encrypted));
    std::ostringstream plain;
    DecryptFirmwareStream(source, plain);
    return plain.str();
}

// The firmware version text an executable carries; "(none)" when it carries none.
inline std::string FirmwareVersion(const std::filesystem::path& executable) {
    const auto version = ReadResource(executable, kFirmwareVersionResource);
    return version ? DecodeUtf16Le(*version) : "(none)";
}

} // namespace packaging_test
