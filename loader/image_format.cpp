#include "loader/image_format.h"

#include "loader/image_error.h"
#include "loader/image_lines.h"
#include "loader/srecord_image.h"
#include "loader/text_image.h"

#include <algorithm>
#include <istream>
#include <vector>

namespace {

constexpr CImageFormat kImageFormats[] = {
    {'S', "S-record", "Firmware Image File", ".s37", false,
     "S-records whose checksum does not match their bytes", &ScanSRecordImage},
    // The original updater's dialog added ".txt" to a name typed without an extension.
    {'@', "legacy text", "Old Firmware Image File", ".txt", true, {}, &ScanTextImage},
};

static_assert(std::ranges::count(kImageFormats, true, &CImageFormat::dialogDefault) == 1,
              "a file dialog adds the extension of exactly one kind");

template <typename Describe>
std::string ListFormats(Describe describe) {
    std::vector<std::string> items;
    for (const CImageFormat& format : ImageFormats()) {
        if (std::string item = describe(format); !item.empty()) {
            items.push_back(std::move(item));
        }
    }
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) {
            text += index + 1 == items.size() ? " or " : ", ";
        }
        text += items[index];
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

std::string ImageChecksumRefusals() {
    return ListFormats([](const CImageFormat& format) { return std::string(format.checksumRefusal); });
}

std::string ImageFileFilter(const CImageFormat& format) {
    return std::string(format.fileDescription) + " (*" + std::string(format.fileExtension) + ")";
}

std::string_view DefaultImageFileSuffix() {
    const auto found = std::ranges::find(kImageFormats, true, &CImageFormat::dialogDefault);
    return found->fileExtension.substr(1);
}
