#pragma once

#include "loader/image_check_options.h"
#include "loader/image_sink.h"

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

// One kind of plain image that the loader can send. Every place that tells the kinds apart, names them or
// lists them takes them from ImageFormats(), so a new kind is one more row there and a scanner of its own.
struct CImageFormat {
    // The first character of an image's first line, which alone decides its kind (case-sensitive).
    char firstCharacter;
    // The kind as messages and summaries name it: "S-record".
    std::string_view name;
    // How a file dialog offers such files: "Firmware Image File" for "*.s37".
    std::string_view fileDescription;
    std::string_view fileExtension;
    // The kind whose extension a file dialog adds to a name typed without one (one row has it).
    bool dialogDefault;
    // What the kind's own check refuses beyond the common checks, as help texts name it (the records
    // whose checksum does not match their bytes, which --ignore-checksums lets through); empty when the
    // kind carries nothing of the sort.
    std::string_view checksumRefusal;
    // Hands every packet of the image to the sink, in the order the loader sends them; throws CImageError
    // at the first line that cannot be loaded as it stands, as the options say.
    void (*scan)(std::istream& image, const CImageCheckOptions& options, IImageSink& sink);
};

// Every kind, in the order in which a file dialog lists them.
std::span<const CImageFormat> ImageFormats();

// The kind whose images begin with this character, or nothing.
const CImageFormat* FindImageFormat(char firstCharacter);

// Decides the image's kind from its first line and puts the stream back where it was.
// Throws CImageError for an empty first line, an unknown kind, or a stream that cannot be put back (a
// pipe): the image is read more than once, checked whole before it is loaded.
const CImageFormat& ReadImageFormat(std::istream& image);

// The kinds for a help text: "S-record (.s37) or legacy text (.txt)".
std::string ImageFormatNames();
// The first characters that begin an image: "'S' or '@'".
std::string ImageFirstCharacters();

// What the kinds' own checks refuse, for a help text: "S-records whose checksum does not match their bytes".
std::string ImageChecksumRefusals();

// A file dialog's filter for the kind: "Firmware Image File (*.s37)".
std::string ImageFileFilter(const CImageFormat& format);

// The extension, without its dot, that a file dialog adds to a name typed without one: "txt".
std::string_view DefaultImageFileSuffix();
