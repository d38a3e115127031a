/*
 * Holds the table of image kinds and answers every question about them from it. ReadImageFormat
 * reads the first line, rewinds the stream and looks up the line's first character. The help texts
 * walk the same table through ListFormats, so a new row appears in them by itself.
 */
#include "loader/image_format.h"

#include "loader/image_error.h"
#include "loader/image_lines.h"
#include "loader/srecord_image.h"
#include "loader/text_image.h"

#include <algorithm>
#include <istream>

namespace {

// The lookup takes the first row that matches, so each first character must be unique. Pointers
// and references to these rows stay valid for the whole run.
constexpr CImageFormat kImageFormats[] = {
    {'S', "S-record", "Firmware Image File", ".s37", &ScanSRecordImage},
    {'@', "legacy text", "Old Firmware Image File", ".txt", &ScanTextImage},
};

// Joins the descriptions in table order: two give "A or B", three would give "A, B or C".
template <typename Describe>
std::string ListFormats(Describe describe) {
    std::string text;
    const auto formats = ImageFormats();
    for (std::size_t index = 0; index < formats.size(); ++index) {
        if (index > 0) {
            text += index + 1 == formats.size() ? " or " : ", ";
        }
        text += describe(formats[index]);
    }
    return text;
}

} // namespace

std::span<const CImageFormat> ImageFormats() {
    return kImageFormats;
}

const CImageFormat* FindImageFormat(char firstCharacter) {
    const auto found = std::ranges::find(kImageFormats, firstCharacter, &CImageFormat::firstCharacter);
    return found == std::ranges::end(kImageFormats) ? nullptr : &*found;
}

const CImageFormat& ReadImageFormat(std::istream& image) {
    const auto start = image.tellg();
    std::string firstLine;
    {
        // The reader takes a whole chunk from the stream, not just one line, so the position must
        // be restored afterwards.
        CImageLineReader reader(image);
        reader.ReadLine(firstLine);
    }
    // Reading a short image to its end leaves the fail state set, and seekg() would then do
    // nothing.
    image.clear();
    image.seekg(start);
    if (start == std::istream::pos_type(-1) || !image) {
        throw CImageError(std::string("The firmware image cannot be read a second time from its start (it "
                                      "comes from a pipe or a terminal, not a file), so it cannot be "
                                      "checked whole before it is loaded.") +
                              std::string(kNothingSentToDevice),
                          0);
    }

    // front() below needs at least one character.
    if (firstLine.empty()) {
        throw CImageError("Object file appears to have empty initial record, not valid format.", 1);
    }
    const CImageFormat* format = FindImageFormat(firstLine.front());
    if (format == nullptr) {
        throw CImageError("Invalid object file format.", 1);
    }
    return *format;
}

std::string ImageFormatNames() {
    return ListFormats([](const CImageFormat& format) {
        return std::string(format.name) + " (" + std::string(format.fileExtension) + ")";
    });
}

std::string ImageFirstCharacters() {
    return ListFormats(
        [](const CImageFormat& format) { return "'" + std::string(1, format.firstCharacter) + "'"; });
}
