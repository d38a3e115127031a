#pragma once

#include "loader/image_check_options.h"
#include "loader/image_format.h"
#include "loader/image_sink.h"

#include <iosfwd>

// Hands the whole image of the given format to the sink; throws CImageError at the first bad line, and at
// the end when the image holds no data byte at all (loading it would erase the device and write nothing)
// and, unless the options ignore them, CChecksumError when records have wrong checksums (the sink has been
// given every one of them).
void ScanImage(std::istream& image, const CImageFormat& format, const CImageCheckOptions& options,
               IImageSink& sink);
