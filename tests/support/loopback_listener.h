#pragma once

// Ports on 127.0.0.1 that the system chooses, for a test that plays the device's Ethernet interface: one
// that listens, and one that is bound but not listening, so that a connection to it is refused at once.

#include "common/file_descriptor.h"

#include <chrono>
#include <cstdint>
#include <string>

class CLoopbackListener {
public:
    // receiveBuffer > 0 makes accepted connections take only that much before the sender stalls.
    explicit CLoopbackListener(int receiveBuffer = 0);

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // The next connection; throws when none comes within the time-out.
    CFileDescriptor Accept(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    CFileDescriptor listener_;
    std::uint16_t port_ = 0;
};

class CRefusingPort {
public:
    CRefusingPort();
    std::string PortText() const { return std::to_string(port_); }

private:
    CFileDescriptor socket_;
    std::uint16_t port_ = 0;
};
