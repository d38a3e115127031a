#pragma once

#include <string>

// Which device a command talks to: a serial port, or an IPv4 address and TCP port.
struct CDeviceTarget {
    std::string serialPort;
    std::string ipAddress;
    std::string tcpPort = "10001";

    bool IsSerial() const { return !serialPort.empty(); }
    std::string Describe() const { return IsSerial() ? serialPort : ipAddress + ":" + tcpPort; }
};
