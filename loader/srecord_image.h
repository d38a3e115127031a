#pragma once

#include "loader/image_check_options.h"
#include "loader/image_sink.h"

#include <iosfwd>

// Reads a Motorola S-record image and hands every data record (types 1, 2, 3) to the sink, split into
// packets of at most kMaxPacketData bytes; header, count and termination records are skipped.
// Every record whose checksum is wrong goes to the sink as it is met, and the scan goes on. Throws
// CImageError at the first line that cannot be loaded as it stands.
void ScanSRecordImage(std::istream& image, const CImageCheckOptions& options, IImageSink& sink);
