#include "packaging/image_file_problem.h"

#include "common/file_names.h"
#include "common/printable_text.h"
#include "loader/image_error.h"
#include "loader/image_format.h"
#include "packaging/firmware_files.h"
#include "packaging/shell_word.h"

#include <optional>

namespace {

// The image's first line, or nothing when it begins as an image does.
std::optional<std::string> ForeignStart(std::istream& image) {
    image.clear();
    image.seekg(0);
    bool beginsAsImage = true;
    try {
        ReadImageFormat(image);
    } catch (const CImageError&) {
        beginsAsImage = false;
    }
    image.clear();
    image.seekg(0);
    if (beginsAsImage) {
        return std::nullopt;
    }
    constexpr std::size_t kShown = 16;
    std::string start(kShown, '\0');
    image.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(image.gcount()));
    image.clear();
    image.seekg(0);
    return start.substr(0, start.find_first_of("\r\n"));
}

} // namespace

std::string ImageFileProblem(std::string_view name, std::istream& image, std::string_view message,
                             std::string_view decryptCommand) {
    return std::string(name) + ": " + std::string(message) + ForeignImageNote(name, image, decryptCommand);
}

std::string ForeignImageNote(std::string_view name, std::istream& image, std::string_view decryptCommand) {
    const std::optional<std::string> foreign = ForeignStart(image);
    if (!foreign) {
        return "";
    }
    // Loading a decrypted copy on the quiet would load what the user has not looked at; decrypting it is
    // one command, and its result can be checked.
    if (IsEncryptedImage(image)) {
        return "\nThis is an encrypted image: `" + std::string(decryptCommand) + ShellWord(name) +
               "` first, which writes the plain image to " + ReplaceExtension(name, ".rec") +
               ", and give that file instead.";
    }
    return "\nAn image is an " + ImageFormatNames() + " file, whose first line begins with " +
           ImageFirstCharacters() +
           (foreign->empty() ? "; this one's first line is empty."
                             : "; this one begins with \"" + PrintableText(*foreign) + "\".");
}
