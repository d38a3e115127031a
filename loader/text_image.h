#pragma once

#include "loader/image_check_options.h"
#include "loader/image_sink.h"

#include <iosfwd>

// Reads a legacy text image (TI-TXT layout: "@ADDR" lines, lines of hex bytes, a "q" end line) and hands
// every data line to the sink at the running address, split into packets of at most kMaxPacketData bytes.
// Blanks and tabs separate the bytes. Lines after the end line are not read. Throws CImageError at the
// first line that cannot be loaded as it stands, and when the image has no end line.
void ScanTextImage(std::istream& image, const CImageCheckOptions& options, IImageSink& sink);
