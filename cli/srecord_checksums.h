#pragma once

#include <cstddef>
#include <istream>
#include <vector>

// An S-record line whose last byte is not the checksum of the bytes before it.
struct SSRecordChecksumFault {
    std::size_t line = 0; // from 1
    unsigned stored = 0;
    unsigned computed = 0;
};

// The S-record lines of the image whose checksums are wrong. The device's loader takes records without
// checking them, so a line damaged in transit loads as it stands; a check before a load can still tell.
// Lines that are no whole record of hex pairs are left to the image check, which refuses them. Reads the
// stream to its end.
std::vector<SSRecordChecksumFault> FindSRecordChecksumFaults(std::istream& image);
