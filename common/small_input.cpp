#include "common/small_input.h"

#include "common/output_path.h"
#include "common/small_input_system.h"
#include "common/system_error.h"
#include "common/utf8_path.h"

#include <array>
#include <fstream>
#include <system_error>

namespace {

std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kMiB = std::size_t{1024} * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string Bounded(std::string content, const std::string& subject, std::size_t limit) {
    if (content.size() > limit) {
        throw CInputFileError(subject + " is larger than " + SizeText(limit) + ".");
    }
    return content;
}

} // namespace

std::string ReadSmallInput(const std::filesystem::path& file, std::string_view description,
                           std::size_t limit) {
    const std::string subject = std::string(description) + " " + Utf8FromPath(file);
    const auto cannotRead = [&subject](const std::error_code& reason) {
        return CInputFileError(subject + " cannot be read: " + SystemReason(reason).message() + ".");
    };
    try {
        if (file == "-" || IsStandardInput(file)) {
            return Bounded(ReadStandardInput(limit), subject, limit);
        }
    } catch (const std::system_error& error) {
        throw cannotRead(error.code());
    }
    // Looked at before it is opened: a named pipe would hold the open until someone writes to it, and a
    // device may never end.
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error) {
        throw cannotRead(error);
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw CInputFileError(subject + " is " + FileKindText(status.type()) +
                              ", not a regular file; give a file, or - for standard input.");
    }
    ClearSystemReason();
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw cannotRead(LastSystemReason());
    }
    std::string content;
    std::array<char, 65536> buffer{};
    while (content.size() <= limit) {
        stream.read(buffer.data(), buffer.size());
        content.append(buffer.data(), static_cast<std::size_t>(stream.gcount()));
        if (!stream) {
            break;
        }
    }
    if (stream.bad()) {
        throw cannotRead(std::make_error_code(std::errc::io_error));
    }
    return Bounded(std::move(content), subject, limit);
}
