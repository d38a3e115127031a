/*
 * Filters the reader's lines for the scanners, reporting progress before a line is skipped or
 * refused.
 */
#include "loader/image_scan_lines.h"

#include "loader/image_error.h"

CImageScanLines::CImageScanLines(std::istream& image, IImageSink& sink) : reader_(image), sink_(sink) {}

bool CImageScanLines::Next(std::string& line) {
    while (reader_.ReadLine(line)) {
        sink_.OnLine(reader_.PercentRead());
        if (line.empty()) {
            continue;
        }
        // The stored text is cut at 200 characters, so the full length is tested.
        if (reader_.LineLength() > kMaxImageLineLength) {
            throw ImageLineError(reader_.LineNumber(), "the line is longer than 199 characters");
        }
        return true;
    }
    return false;
}
