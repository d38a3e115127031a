#include "common/run_files.h"

#include "common/utf8_path.h"

#include <cctype>

void RefuseOutputsThatAreInputs(std::span<const SRunFile> inputs, std::span<const SRunFile> outputs) {
    for (const SRunFile& output : outputs) {
        for (const SRunFile& input : inputs) {
            std::error_code error;
            if (output.path.empty() || input.path.empty() ||
                !std::filesystem::equivalent(output.path, input.path, error) || error) {
                continue;
            }
            std::string text = output.role + " " + Utf8FromPath(output.path) + " is the same file as " +
                               input.role + " " + Utf8FromPath(input.path) +
                               ": writing it would destroy that file.";
            text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
            throw CSameFileError(text);
        }
    }
}
