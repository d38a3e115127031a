#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Longest image line that the device's loader tools ever wrote; longer lines are rejected, not cut.
inline constexpr std::size_t kMaxImageLineLength = 199;

// Reads an image stream as text lines. A line ends at CR, LF or CR LF; a last line without an ending
// is still a line. A byte-order mark selects UTF-8, UTF-16LE or UTF-16BE and is skipped; characters
// outside ASCII become '?', as they would in the 8-bit text the loader works on.
class CImageLineReader {
public:
    // Reads from the stream's current position to its end. The stream must be seekable.
    explicit CImageLineReader(std::istream& stream);

    // Stores the next line (at most kMaxImageLineLength + 1 characters of it) and returns true, or
    // returns false at the end of the stream. Throws CException when the stream cannot be read.
    bool ReadLine(std::string& line);

    // The whole length of the line last read, which may exceed what ReadLine stored.
    std::size_t LineLength() const { return lineLength_; }
    // 1-based number of the line last read.
    int LineNumber() const { return lineNumber_; }
    std::uint64_t Size() const { return size_; }

    // The bytes consumed so far, the last line's ending included, as a percentage of Size(), truncated;
    // 100 for an empty stream.
    int PercentRead() const;

private:
    enum class EEncoding { Bytes, Utf16LittleEndian, Utf16BigEndian };

    int NextUnit();
    int PeekUnit();
    bool Refill();

    std::istream& stream_;
    std::vector<char> buffer_;
    std::size_t bufferPos_ = 0;
    std::size_t bufferEnd_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
    std::size_t lineLength_ = 0;
    int lineNumber_ = 0;
    EEncoding encoding_ = EEncoding::Bytes;
};
