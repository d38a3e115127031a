#include "packaging/firmware_files.h"

#include "common/exception.h"
#include "common/file_names.h"
#include "packaging/atomic_file.h"
#include "packaging/firmware_cipher.h"

#include <fstream>
#include <system_error>

namespace {

using CStreamTransform = void (*)(std::istream&, std::ostream&);

std::string TransformFile(const std::string& sourceName, std::string_view extension,
                          CStreamTransform transform) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::ifstream source;
    if (!fs::is_directory(sourceName, error)) {
        source.open(sourceName, std::ios::binary);
    }
    if (!source.is_open()) {
        throw CException("Error opening source file.");
    }

    const std::string outputName = ReplaceExtension(sourceName, extension);
    // Nothing on Linux stops us from writing over the file we read, so an output that is the source
    // itself (also by another name or through a link) is refused before anything is written.
    if (fs::exists(outputName, error) &&
        (fs::equivalent(sourceName, outputName, error) || error || fs::is_directory(outputName, error))) {
        throw CException("Could not create output file.");
    }

    std::optional<CAtomicFile> output;
    try {
        output.emplace(outputName);
    } catch (const std::system_error&) {
        throw CException("Could not create output file.");
    }
    transform(source, output->Stream());
    output->Commit();
    return outputName;
}

} // namespace

std::string EncryptFirmwareFile(const std::string& sourceName) {
    return TransformFile(sourceName, ".enc", &EncryptFirmwareStream);
}

std::string DecryptFirmwareFile(const std::string& sourceName) {
    return TransformFile(sourceName, ".rec", &DecryptFirmwareStream);
}
