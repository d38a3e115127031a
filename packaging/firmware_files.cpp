#include "packaging/firmware_files.h"

#include "common/exception.h"
#include "common/file_names.h"
#include "common/utf8_path.h"
#include "loader/image_error.h"
#include "loader/image_format.h"
#include "packaging/atomic_file.h"
#include "packaging/firmware_cipher.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <system_error>

namespace {

using CStreamTransform = void (*)(std::istream&, std::ostream&);

// Passes every byte on to another stream buffer and keeps a copy of the first ones.
class CPrefixCopy final : public std::streambuf {
public:
    CPrefixCopy(std::streambuf& target, std::size_t keep) : target_(target), keep_(keep) {}

    const std::string& Prefix() const { return prefix_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const auto wanted = std::min(keep_ - prefix_.size(), static_cast<std::size_t>(count));
        prefix_.append(bytes, wanted);
        return target_.sputn(bytes, count);
    }

    int sync() override { return target_.pubsync(); }

private:
    std::streambuf& target_;
    std::size_t keep_;
    std::string prefix_;
};

// Enough of the start of a file to find its first character after a byte-order mark.
constexpr std::size_t kImageStartLength = 256;

// True when the bytes begin as an image does, by the loader's own reading of a first line.
bool BeginsAsImage(const std::string& start) {
    std::istringstream stream(start, std::ios::in | std::ios::binary);
    try {
        ReadImageFormat(stream);
        return true;
    } catch (const CImageError&) {
        return false;
    }
}

std::string TransformFile(const std::string& sourceName, std::string_view extension,
                          CStreamTransform transform, bool mustBeImage) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Names are UTF-8 on every system; a path made from one reads it so on Windows too.
    const fs::path sourcePath = PathFromUtf8(sourceName);
    std::ifstream source;
    if (!fs::is_directory(sourcePath, error)) {
        source.open(sourcePath, std::ios::binary);
    }
    if (!source.is_open()) {
        throw CException("Error opening source file.");
    }

    std::string outputName = ReplaceExtension(sourceName, extension);
    const fs::path outputPath = PathFromUtf8(outputName);
    // Nothing on Linux stops us from writing over the file we read, so an output that is the source
    // itself (also by another name or through a link) is refused before anything is written.
    if (fs::exists(outputPath, error) &&
        (fs::equivalent(sourcePath, outputPath, error) || error || fs::is_directory(outputPath, error))) {
        throw CException("Could not create output file.");
    }

    // The output holds the same firmware as the source: it gets the source's permission bits, never
    // wider ones from the process's umask (special bits are not kept).
    const fs::perms permissions = fs::status(sourcePath, error).permissions() & fs::perms::all;
    if (error) {
        throw CException("Error opening source file.");
    }
    std::optional<CAtomicFile> output;
    try {
        output.emplace(outputPath, permissions);
    } catch (const std::system_error&) {
        throw CException("Could not create output file.");
    }
    CPrefixCopy copy(*output->Stream().rdbuf(), kImageStartLength);
    std::ostream stream(&copy);
    transform(source, stream);
    stream.flush();
    if (!stream) {
        throw std::ios_base::failure("Could not write " + outputName);
    }
    if (mustBeImage && !BeginsAsImage(copy.Prefix())) {
        // The temporary output goes with the CAtomicFile: nothing appears under the output's name.
        throw CNotAnImageError(
            "The decrypted file does not begin as a firmware image does (" + ImageFirstCharacters() +
            " on its first line): the source was not encrypted, or not under this updater's passphrase. "
            "Nothing was written.");
    }
    output->Commit();
    return outputName;
}

} // namespace

std::string EncryptFirmwareFile(const std::string& sourceName) {
    return TransformFile(sourceName, ".enc", &EncryptFirmwareStream, false);
}

std::string DecryptFirmwareFile(const std::string& sourceName) {
    return TransformFile(sourceName, ".rec", &DecryptFirmwareStream, true);
}

std::string DecryptFirmwareFileWithoutCheck(const std::string& sourceName) {
    return TransformFile(sourceName, ".rec", &DecryptFirmwareStream, false);
}
