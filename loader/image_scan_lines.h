#pragma once

#include "loader/image_lines.h"
#include "loader/image_sink.h"

#include <iosfwd>
#include <string>

// The lines of an image as every format's scanner takes them: each line read, empty ones included, gives
// the sink the share of the image read so far; empty lines are passed over, and a line longer than
// kMaxImageLineLength is refused rather than cut.
class CImageScanLines {
public:
    CImageScanLines(std::istream& image, IImageSink& sink);

    // Stores the next non-empty line and returns true, or returns false at the end of the image.
    // Throws CImageError for a line that is too long, CException when the image cannot be read.
    bool Next(std::string& line);

    // 1-based number of the line last stored.
    int LineNumber() const { return reader_.LineNumber(); }

private:
    CImageLineReader reader_;
    IImageSink& sink_;
};
