#include "loader/srecord_image.h"

#include "common/printable_text.h"
#include "loader/hex_digits.h"
#include "loader/image_error.h"
#include "loader/image_scan_lines.h"
#include "loader/load_packet.h"

#include <array>
#include <istream>
#include <string>

namespace {

constexpr std::string_view kBadlyFormed = "Badly formed / illegal structure in S-Record File. Aborting.";

// Address bytes of the data record types; 0 for the record types that carry nothing to load.
int AddressLength(char type) {
    switch (type) {
    case '1':
        return 2;
    case '2':
        return 3;
    case '3':
        return 4;
    default:
        return 0;
    }
}

// Types '4' and '6' are neither listed here nor given a length by AddressLength, so
// ScanSRecordImage refuses them.
bool IsSkippedType(char type) {
    return type == '0' || type == '5' || type == '7' || type == '8' || type == '9';
}

// Adds up the bytes of a record, from its count on, as its checksum covers them.
class CRecordSum {
public:
    unsigned Add(unsigned byte) {
        sum_ += byte;
        return byte;
    }
    // The checksum the bytes added give: the ones' complement of their sum's low byte.
    unsigned Checksum() const { return ~sum_ & 0xFFu; }

private:
    unsigned sum_ = 0;
};

// Compares the checksum byte at the given position with the one the record's bytes give.
void CheckChecksum(std::string_view line, std::size_t at, int lineNumber, const CRecordSum& sum,
                   IImageSink& sink) {
    const auto stored = HexByteAt(line, at);
    if (!stored || *stored != sum.Checksum()) {
        sink.OnChecksumFault({lineNumber, stored, sum.Checksum()});
    }
}

// A record that carries nothing to load is skipped; its checksum still tells whether the file is whole.
// Only a record whose count and bytes are all there as hex pairs can be checked.
void CheckSkippedRecord(std::string_view line, int lineNumber, IImageSink& sink) {
    const auto count = HexByteAt(line, 2);
    if (!count || *count == 0 || line.size() < 4 + 2 * std::size_t{*count}) {
        return;
    }
    CRecordSum sum;
    sum.Add(*count);
    for (std::size_t at = 4; at + 2 < 4 + 2 * std::size_t{*count}; at += 2) {
        const auto byte = HexByteAt(line, at);
        if (!byte) {
            return;
        }
        sum.Add(*byte);
    }
    CheckChecksum(line, 2 + 2 * std::size_t{*count}, lineNumber, sum, sink);
}

void ScanDataRecord(std::string_view line, int lineNumber, const CImageCheckOptions& options,
                    IImageSink& sink) {
    const char type = line[1];
    const auto count = HexByteAt(line, 2);
    if (!count) {
        throw ImageLineError(lineNumber, "the record's byte count is not two hexadecimal digits");
    }
    const auto addressLength = static_cast<unsigned>(AddressLength(type));
    if (*count < addressLength + 1) {
        throw ImageLineError(lineNumber, "the record's byte count is too small for its address and checksum");
    }

    CRecordSum sum;
    sum.Add(*count);
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < addressLength; ++i) {
        const auto byte = HexByteAt(line, 4 + 2 * i);
        if (!byte) {
            throw ImageLineError(lineNumber, "the record's address is not hexadecimal");
        }
        address = address << 8 | sum.Add(*byte);
    }

    const std::size_t dataStart = 4 + 2 * addressLength;
    const std::size_t dataLength = *count - 1 - addressLength;
    if (dataStart + 2 * dataLength > line.size()) {
        throw ImageLineError(lineNumber, "the record's data run past the end of the line");
    }
    // Only the low 16 bits of the address travel, for every record type.
    CheckDeviceRange(lineNumber, "the record's", options.truncateAddresses ? address & 0xFFFF : address,
                     dataLength, options.truncateAddresses);

    std::array<std::uint8_t, kMaxPacketData> packet{};
    std::size_t inPacket = 0;
    std::uint32_t packetAddress = address;
    for (std::size_t i = 0; i < dataLength; ++i) {
        const auto byte = HexByteAt(line, dataStart + 2 * i);
        if (!byte) {
            throw ImageLineError(lineNumber, "the record's data are not hexadecimal");
        }
        packet[inPacket++] = static_cast<std::uint8_t>(sum.Add(*byte));
        if (inPacket == kMaxPacketData) {
            sink.OnPacket(packetAddress, {packet.data(), inPacket});
            packetAddress += static_cast<std::uint32_t>(inPacket);
            inPacket = 0;
        }
    }
    // A record whose data fill whole packets sends no empty packet after them; a record without data
    // sends exactly one empty packet, as the device expects for it.
    if (inPacket > 0 || dataLength == 0) {
        sink.OnPacket(packetAddress, {packet.data(), inPacket});
    }
    CheckChecksum(line, dataStart + 2 * dataLength, lineNumber, sum, sink);
}

} // namespace

void ScanSRecordImage(std::istream& image, const CImageCheckOptions& options, IImageSink& sink) {
    CImageScanLines lines(image, sink);
    std::string line;
    while (lines.Next(line)) {
        const int lineNumber = lines.LineNumber();
        if (line.front() != 'S') {
            throw CImageError(kBadlyFormed, lineNumber);
        }
        if (line.size() < 2) {
            throw ImageLineError(lineNumber, "the record has no type");
        }
        const char type = line[1];
        if (IsSkippedType(type)) {
            CheckSkippedRecord(line, lineNumber, sink);
            continue;
        }
        if (AddressLength(type) == 0) {
            throw ImageLineError(lineNumber, "record type '" + PrintableText(std::string_view(&type, 1)) +
                                                 "' cannot be loaded");
        }
        ScanDataRecord(line, lineNumber, options, sink);
    }
}
