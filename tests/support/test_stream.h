#pragma once

// The test's end of a byte stream: a TCP connection, a serial port or the device side of a
// pseudo-terminal. Sends and receives the bytes a test scripts; the receives wait at most the time-out
// for each next piece.

#include "common/file_descriptor.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class CTestStream {
public:
    explicit CTestStream(CFileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    // A connection to 127.0.0.1:port.
    static CTestStream ConnectTcp(std::uint16_t port);
    // A serial port (or pseudo-terminal) in raw mode, as the updater sets it.
    static CTestStream OpenSerial(const std::string& path);

    int Get() const { return descriptor_.Get(); }
    void Close() { descriptor_.Reset(); }
    // Hands the descriptor over (for a socket option or an abortive close); the stream is closed after.
    CFileDescriptor Release() { return std::move(descriptor_); }

    // Sends all bytes; throws when that fails (the peer has gone).
    void Send(std::string_view bytes) const;
    // Reads until count bytes came, the peer closed, or nothing came for the time-out.
    std::string Receive(std::size_t count,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // What one read gives once something arrived within the time-out, as the updater's TCP receive sees it.
    std::string ReceiveOnce(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const;
    // Sends bytes and reads the reply of the given length.
    std::string Exchange(std::string_view bytes, std::size_t replyLength,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    // True when the peer ended the stream (a read gives end of file or an error) within the time-out;
    // what comes before is read and dropped.
    bool PeerClosed(std::chrono::milliseconds timeout);

private:
    CFileDescriptor descriptor_;
    bool closed_ = false;
};
