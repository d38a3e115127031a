#pragma once

#include "loader/image_format.h"
#include "loader/image_sink.h"

#include <iosfwd>

// Hands the whole image of the given format to the sink; throws CImageError at the first bad line, and
// at the end when the image holds no data byte at all (loading it would erase the device and write
// nothing).
void ScanImage(std::istream& image, const CImageFormat& format, IImageSink& sink);
