/*
 * Lines pass three filters in turn: prefix and length, hex digits, then the count byte. Only a
 * line that passes them all has its checksum recomputed and compared. Skipped lines still advance
 * the line number, so a fault points at the right line of the file.
 */
#include "cli/srecord_checksums.h"

#include "loader/hex_digits.h"

#include <optional>
#include <string>
#include <string_view>

std::vector<SSRecordChecksumFault> FindSRecordChecksumFaults(std::istream& image) {
    std::vector<SSRecordChecksumFault> faults;
    std::size_t number = 0;
    for (std::string text; std::getline(image, text);) {
        ++number;
        std::string_view line = text;
        // A carriage return left by getline would make the length odd, and the record would be
        // skipped unchecked.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        // "S", the type digit, then the count, the address, the data and the checksum as hex pairs.
        if (line.size() < 6 || (line[0] != 'S' && line[0] != 's') || line.size() % 2 != 0) {
            continue;
        }
        std::vector<unsigned> bytes;
        bool hex = true;
        for (std::size_t at = 2; at + 1 < line.size() && hex; at += 2) {
            const auto value = HexByteAt(line, at);
            hex = value.has_value();
            if (hex) {
                bytes.push_back(*value);
            }
        }
        // The count covers the address, the data and the checksum.
        if (!hex || bytes.size() < 2 || bytes.front() != bytes.size() - 1) {
            continue;
        }
        unsigned sum = 0;
        for (std::size_t index = 0; index + 1 < bytes.size(); ++index) {
            sum += bytes[index];
        }
        // For S9030000FC the sum is 03+00+00 = 03, and its complement cut to eight bits is FC, as
        // stored.
        const unsigned computed = ~sum & 0xFFU;
        if (computed != bytes.back()) {
            faults.push_back({number, bytes.back(), computed});
        }
    }
    return faults;
}
