#pragma once

#include "common/file_descriptor.h"

#include <cstdint>
#include <string>

// A serial port driven synchronously: raw 8N1 bytes without flow control, a one-byte read that waits at
// most a time-out, a blocking write. Failures throw CException with the method name directly followed by
// the message, such as "CSerialPort::ReadSerial read failed".
class CSerialPort {
public:
    CSerialPort();
    // Closes the port if it is open.
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the port exclusively (no other open of it, in this process or another, succeeds while it is
    // held) and sets it to raw 8N1 at baudRate, without flow control, with both buffers discarded and a
    // read time-out of 1000 ms; then pauses 250 ms for the line to settle. A bare name such as ttyUSB0
    // means /dev/ttyUSB0; a name that starts with '/' is used as it is. A port that is already open is
    // closed first. On failure the port is closed.
    void Open(const std::string& name, std::int32_t baudRate);

    // Closes the port if it is open and puts back the driver settings that Open changed. Never fails.
    void Close() noexcept;

    bool IsOpen() const noexcept { return port_.IsOpen(); }

    // Raise (true) or lower (false) the RTS or DTR line. A closed port, or a port without modem lines,
    // ignores them.
    void SetRTS(bool raise) noexcept;
    void SetDTR(bool raise) noexcept;

    // The time-out of each later Read in milliseconds (0 or less: do not wait). Throws on a closed port.
    void SetReadTimeout(std::int32_t milliseconds);

    // Reads one byte: at once when one is waiting, else within the read time-out. True when a byte was
    // stored, false when the time-out passed without one. Throws on a closed port or a failed read.
    bool Read(std::uint8_t* byte);

    // Writes the whole block, waiting for as long as the driver needs to take it. True when every byte
    // was handed over. Throws on a closed port.
    bool Write(const std::uint8_t* bytes, std::int32_t count);

private:
    CFileDescriptor port_;
    std::int32_t readTimeoutMs_ = 0;
    // Set when Open switched the driver's low-latency mode on, so that Close switches it off again.
    bool restoreLowLatency_ = false;
};
