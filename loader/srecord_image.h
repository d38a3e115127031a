#pragma once

#include "common/callbacks.h"
#include "loader/image_check.h"

#include <iosfwd>

// Reads a Motorola S-record image and hands every data record (types 1, 2, 3) to the sink, split into
// packets of at most kMaxPacketData bytes; header, count and termination records are skipped.
// Record checksums are not checked. Throws CImageError at the first line that cannot be loaded as it stands.
void ScanSRecordImage(std::istream& image, IImageSink& sink);

// Checks the whole S-record image, then sends it to a device whose loader has been erased, and ends
// the load with "CC". Throws CImageError before sending anything, or the packet failures.
void LoadSRecordImage(CommsReadFunc read, void* readContext, CommsWriteFunc write, void* writeContext,
                      ProgressFunc progress, void* progressContext, std::istream& image);
