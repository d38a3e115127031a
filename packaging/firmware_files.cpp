#include "packaging/firmware_files.h"

#include "common/exception.h"
#include "common/file_names.h"
#include "common/output_path.h"
#include "common/system_error.h"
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

// Passes every byte on to another stream and keeps a copy of the first ones. Writing through the stream,
// not its buffer, leaves a failure on that stream, whose owner knows why it failed.
class CPrefixCopy final : public std::streambuf {
public:
    CPrefixCopy(std::ostream& target, std::size_t keep) : target_(target), keep_(keep) {}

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
        return target_.write(bytes, count) ? count : 0;
    }

    int sync() override { return target_.flush() ? 0 : -1; }

private:
    std::ostream& target_;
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

// A failure's message: the fixed text, then on its own line the file and the system's reason.
CException FileError(std::string_view message, const std::string& file, const std::error_code& reason) {
    return CException(std::string(message) + "\n" + file + ": " + SystemReason(reason).message());
}

// A write to the output that failed is told by the output's own error, which names the file and the
// system's reason: Commit throws it, before any rename, when its stream has failed.
void ThrowIfNotWritten(CAtomicFile& output) {
    if (!output.Stream()) {
        output.Commit();
    }
}

constexpr std::string_view kOpenError = "Error opening source file.";
constexpr std::string_view kCreateError = "Could not create output file.";

std::string TransformFile(const std::string& sourceName, std::string_view extension,
                          CStreamTransform transform, bool mustBeImage) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Names are UTF-8 on every system; a path made from one reads it so on Windows too.
    const fs::path sourcePath = PathFromUtf8(sourceName);
    std::ifstream source;
    const fs::file_status sourceStatus = fs::status(sourcePath, error);
    if (fs::is_directory(sourceStatus)) {
        throw FileError(kOpenError, sourceName, std::make_error_code(std::errc::is_a_directory));
    }
    // A device or a pipe is no file of firmware: /dev/zero would give an empty or an endless output.
    if (fs::exists(sourceStatus) && !fs::is_regular_file(sourceStatus)) {
        throw CException(std::string(kOpenError) + "\n" + sourceName +
                         " is not a regular file (a device, a pipe or a socket), so it holds no image.");
    }
    ClearSystemReason();
    source.open(sourcePath, std::ios::binary);
    if (!source.is_open()) {
        throw FileError(kOpenError, sourceName, LastSystemReason());
    }

    std::string outputName = ReplaceExtension(sourceName, extension);
    const fs::path outputPath = PathFromUtf8(outputName);
    if (fs::is_directory(outputPath, error)) {
        throw FileError(kCreateError, outputName, std::make_error_code(std::errc::is_a_directory));
    }
    // A device, a pipe or /dev/stdout at the output's name would be replaced by a file, never written to.
    try {
        ResolveOutputPath(outputPath);
    } catch (const COutputPathError& refusal) {
        throw CException(std::string(kCreateError) + "\n" + refusal.what());
    }
    // Nothing on Linux stops us from writing over the file we read, so an output that is the source
    // itself (also by another name or through a link) is refused before anything is written.
    if (fs::exists(outputPath, error) && (fs::equivalent(sourcePath, outputPath, error) || error)) {
        throw CException(std::string(kCreateError) + "\n" + outputName + " is the source file itself.");
    }

    // The output holds the same firmware as the source: it gets the source's permission bits, never
    // wider ones from the process's umask (special bits are not kept).
    const fs::perms permissions = fs::status(sourcePath, error).permissions() & fs::perms::all;
    if (error) {
        throw FileError(kOpenError, sourceName, error);
    }
    std::optional<CAtomicFile> output;
    try {
        output.emplace(outputPath, permissions);
    } catch (const COutputPathError& refusal) {
        throw CException(std::string(kCreateError) + "\n" + refusal.what());
    } catch (const std::system_error& failure) {
        throw FileError(kCreateError, outputName, failure.code());
    }
    CPrefixCopy copy(output->Stream(), kImageStartLength);
    std::ostream stream(&copy);
    try {
        transform(source, stream);
        stream.flush();
    } catch (const std::ios_base::failure&) {
        ThrowIfNotWritten(*output);
        throw;
    }
    ThrowIfNotWritten(*output);
    if (!stream) {
        throw std::system_error(SystemReason(std::make_error_code(std::errc::io_error)),
                                "Could not write " + outputName);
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

bool IsEncryptedImage(std::istream& image) {
    image.clear();
    image.seekg(0);
    // A whole number of cipher blocks decrypts to the same bytes as the start of the whole file.
    std::string start(kImageStartLength, '\0');
    image.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(image.gcount()));
    image.clear();
    image.seekg(0);
    if (start.empty() || BeginsAsImage(start)) {
        return false;
    }
    std::istringstream encrypted(start, std::ios::in | std::ios::binary);
    std::ostringstream decrypted(std::ios::out | std::ios::binary);
    DecryptFirmwareStream(encrypted, decrypted);
    std::string plain = decrypted.str();
    if (plain.starts_with("\xEF\xBB\xBF")) {
        plain.erase(0, 3);
    }
    // One random file in a hundred would decrypt to a first 'S' or '@'; hardly one would go on as text.
    constexpr std::size_t kTextLength = 32;
    const std::string_view head = std::string_view(plain).substr(0, kTextLength);
    const bool text = std::ranges::all_of(
        head, [](char c) { return (c >= ' ' && c <= '~') || c == '\r' || c == '\n' || c == '\t'; });
    return text && BeginsAsImage(plain);
}
