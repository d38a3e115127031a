#pragma once

#include "common/exception.h"
#include "link/delivery.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Why the system refused to open a port, as far as the user can act on it.
enum class ESerialRefusal {
    NoSuchPort,
    InUse,
    NoPermission,
    // A file that is no serial port or pseudo-terminal, the controlling terminal among them.
    NotASerialPort,
    Other,
};

// Open's refusal of a port, with its cause. The reason names the file, leads with the cause and, on a line
// of its own, says what to do where there is something to do.
class CSerialPortRefused : public CException {
public:
    CSerialPortRefused(ESerialRefusal cause, const std::string& reason)
        : CException("CSerialPort::Open" + reason), cause_(cause), reason_(reason) {}

    ESerialRefusal Cause() const noexcept { return cause_; }
    const std::string& Reason() const noexcept { return reason_; }

private:
    ESerialRefusal cause_;
    std::string reason_;
};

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
    // read time-out of 1000 ms; then pauses 250 ms for the line to settle. On Linux a bare name such as
    // ttyUSB0 means /dev/ttyUSB0 and a name that starts with '/' is used as it is; on Windows a name such
    // as COM3 means \\.\COM3. A port that is already open is closed first. On failure the port is closed.
    // Throws CSerialPortRefused, with a reason the user can act on, when the system refuses the open (no
    // such port, in use, no permission), for a file that is not a terminal device and for the controlling
    // terminal (/dev/tty or the terminal it stands for).
    void Open(const std::string& name, std::int32_t baudRate);

    // Closes the port if it is open: lets what was written go out (for at most WriteTimeout, else it is
    // discarded), puts back the line settings and the driver settings that Open changed, and gives up
    // the exclusive use. Never fails.
    void Close() noexcept;

    bool IsOpen() const noexcept;

    // Raise (true) or lower (false) the RTS or DTR line. A closed port, or a port without modem lines,
    // ignores them.
    void SetRTS(bool raise) noexcept;
    void SetDTR(bool raise) noexcept;

    // The time-out of each later Read in milliseconds (0 or less: do not wait). Throws on a closed port.
    void SetReadTimeout(std::int32_t milliseconds);

    // Reads one byte: at once when one is waiting, else within the read time-out. True when a byte was
    // stored, false when the time-out passed without one. Throws on a closed port or a failed read.
    bool Read(std::uint8_t* byte);

    // Writes the whole block. The driver must take it within WriteTimeout plus the block's own time on
    // the line; a device that stops taking bytes ends the write with a CException and what is still
    // queued is discarded. True when every byte was handed over, false for a negative count. Throws on a
    // closed port and when the write fails or times out.
    bool Write(const std::uint8_t* bytes, std::int32_t count);

    // Waits until every byte written has left the driver's output queue, for at most limit.
    // LinkLost when the port hung up (the adapter or the device went away).
    EDelivery WaitUntilSent(std::chrono::milliseconds limit) noexcept;

    // How long a write may wait for the driver beyond the time its bytes take on the line.
    static constexpr std::chrono::milliseconds WriteTimeout{2000};

private:
    // The open port and what Close puts back, as the system keeps them.
    struct SState;
    std::unique_ptr<SState> state_;
};

// The port that a user's text names, as Open takes it: on Windows "COM9:" (the DOS device form, and what a
// line of the port list begins with) and "\\.\COM9" are COM9; elsewhere the text as it is (a path may
// hold a ':').
std::string SerialPortName(std::string_view text);

// How a user names a serial port on this system, for help texts: "a name such as ttyUSB0 (/dev/ttyUSB0) or a
// path" on Linux, "a name such as COM3" on Windows.
std::string_view SerialPortNameHelp();
