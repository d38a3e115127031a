#pragma once

// What a CSerialPort holds on a POSIX system, shared by its POSIX part and the part of the system it runs
// on (serial_port_linux.cpp). Included only by those files.

#include "common/file_descriptor.h"
#include "link/serial_port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct CSerialPort::SState {
    CFileDescriptor port;
    std::int32_t baudRate = 0;
    std::int32_t readTimeoutMs = 0;
    // The line settings as Open found them, put back by Close.
    std::optional<termios> savedSettings;
    // Set when Open shortened the driver's receive latency, so that Close puts it back.
    bool receiveLatencyShortened = false;
};

// The file a port name stands for: /dev/ttyUSB0 for ttyUSB0, a name that starts with '/' as it is.
std::string SerialDevicePath(const std::string& name);

// USB-serial adapters hold received bytes back for their latency timer (often 16 ms) unless told
// otherwise; with one-byte acknowledgements that timer dominates an update. Asks the driver of the open
// port to pass bytes on at once; true when that changed its setting. Drivers without the setting refuse,
// which is fine.
bool ShortenReceiveLatency(int port) noexcept;

// Puts back the driver's receive latency that ShortenReceiveLatency changed.
void RestoreReceiveLatency(int port) noexcept;

// The processes that have the serial port at path open, as "name (PID n)", as far as this user may see
// them; empty when the system cannot tell.
std::vector<std::string> SerialPortHolders(const std::string& path);

// For a character device that is one of the system's consoles, a terminal a person reads, what it is ("a
// virtual console", "the system console", "the screen memory of a virtual console"); nothing otherwise.
std::optional<std::string_view> ConsoleKind(dev_t device) noexcept;
