/*
 * Splits a stream into lines while reading it in large chunks. The constructor measures the stream
 * and recognises a byte-order mark, which fixes the encoding for all later reads. ReadLine then
 * takes characters through NextUnit, or directly from the buffer for single-byte text, and both
 * rely on Refill for more bytes. Buffer position and stream position must advance together,
 * because the percentage is computed from the latter.
 */
#include "loader/image_lines.h"

#include "common/exception.h"

#include <algorithm>
#include <istream>

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
// Characters are returned as 0 or more, so -1 cannot be mistaken for one.
constexpr int kEndOfStream = -1;
constexpr const char* kUnreadable = "The firmware image could not be read.";

} // namespace

CImageLineReader::CImageLineReader(std::istream& stream) : stream_(stream), buffer_(kReadChunk) {
    if (stream_.bad()) {
        throw CException(kUnreadable);
    }
    // An end-of-file state left by an earlier read would make the seeks and reads fail.
    stream_.clear();
    const auto start = stream_.tellg();
    if (start != std::istream::pos_type(-1) && stream_.seekg(0, std::ios::end)) {
        const auto end = stream_.tellg();
        // Counted from the starting position, as position_ is, so that the two can be compared.
        size_ = static_cast<std::uint64_t>(end - start);
        stream_.seekg(start);
    }
    stream_.clear();

    Refill();
    const auto available = bufferEnd_ - bufferPos_;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer_[bufferPos_ + i]); };
    std::size_t markLength = 0;
    if (available >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
        markLength = 3;
    } else if (available >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) {
        encoding_ = EEncoding::Utf16LittleEndian;
        markLength = 2;
    } else if (available >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) {
        encoding_ = EEncoding::Utf16BigEndian;
        markLength = 2;
    }
    bufferPos_ += markLength;
    // The mark belongs to the measured size; without this the percentage would end below 100.
    position_ += markLength;
}

// Reads only when the buffer is used up, so unread bytes are never overwritten. A short last read
// still delivers its bytes; the call after that finds the stream no longer good and returns false.
bool CImageLineReader::Refill() {
    if (bufferPos_ < bufferEnd_) {
        return true;
    }
    if (!stream_.good()) {
        return false;
    }
    stream_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (stream_.bad()) {
        throw CException(kUnreadable);
    }
    bufferPos_ = 0;
    bufferEnd_ = static_cast<std::size_t>(stream_.gcount());
    return bufferEnd_ > 0;
}

int CImageLineReader::NextUnit() {
    if (!Refill()) {
        return kEndOfStream;
    }
    const int first = static_cast<unsigned char>(buffer_[bufferPos_++]);
    ++position_;
    if (encoding_ == EEncoding::Bytes) {
        return first;
    }
    // A lone trailing byte of a UTF-16 stream still counts as a character rather than vanishing.
    if (!Refill()) {
        return '?';
    }
    const int second = static_cast<unsigned char>(buffer_[bufferPos_++]);
    ++position_;
    const int unit =
        encoding_ == EEncoding::Utf16LittleEndian ? (second << 8 | first) : (first << 8 | second);
    return unit < 0x80 ? unit : '?';
}

int CImageLineReader::PeekUnit() {
    if (!Refill()) {
        return kEndOfStream;
    }
    if (encoding_ == EEncoding::Bytes) {
        return static_cast<unsigned char>(buffer_[bufferPos_]);
    }
    // Only a line feed after a carriage return is ever peeked at; in UTF-16 it needs both bytes.
    const auto savedPos = bufferPos_;
    const auto savedPosition = position_;
    if (bufferEnd_ - bufferPos_ < 2) {
        return kEndOfStream;
    }
    // Both bytes are known to be in the buffer, so NextUnit cannot refill it and the saved
    // position stays valid.
    const int unit = NextUnit();
    bufferPos_ = savedPos;
    position_ = savedPosition;
    return unit;
}

bool CImageLineReader::ReadLine(std::string& line) {
    line.clear();
    lineLength_ = 0;

    int unit = NextUnit();
    if (unit == kEndOfStream) {
        return false;
    }
    ++lineNumber_;

    if (encoding_ == EEncoding::Bytes) {
        // Fast path: scan the buffered bytes for the line ending without a call per character.
        --bufferPos_;
        --position_;
        for (;;) {
            if (!Refill()) {
                return true;
            }
            const char* begin = buffer_.data() + bufferPos_;
            const char* end = buffer_.data() + bufferEnd_;
            const char* stop = begin;
            while (stop != end && *stop != '\n' && *stop != '\r') {
                ++stop;
            }
            const auto taken = static_cast<std::size_t>(stop - begin);
            // One character beyond the limit is kept, the rest only counted: a line of 250
            // characters stores 200 and gives a LineLength() of 250. This bounds the memory while
            // the excess still shows.
            if (line.size() <= kMaxImageLineLength) {
                line.append(begin, std::min(taken, kMaxImageLineLength + 1 - line.size()));
            }
            lineLength_ += taken;
            bufferPos_ += taken;
            position_ += taken;
            // Without an ending in this chunk, the line goes on in the next one.
            if (stop != end) {
                unit = NextUnit();
                break;
            }
        }
    } else {
        while (unit != kEndOfStream && unit != '\n' && unit != '\r') {
            if (line.size() <= kMaxImageLineLength) {
                line.push_back(static_cast<char>(unit));
            }
            ++lineLength_;
            unit = NextUnit();
        }
    }

    // Peeking refills the buffer if needed, so a CR LF split between two chunks still ends one
    // line, not two.
    if (unit == '\r' && PeekUnit() == '\n') {
        NextUnit();
    }
    return true;
}

int CImageLineReader::PercentRead() const {
    if (size_ == 0) {
        return 100;
    }
    // Multiplied before dividing, since the quotient alone would be 0: 50 of 200 bytes give 25.
    return static_cast<int>(static_cast<std::int64_t>(position_) * 100 / static_cast<std::int64_t>(size_));
}
