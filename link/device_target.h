#pragma once

#include <string>
#include <string_view>
#include <utility>

struct SLinkKind;

// Which device a command talks to: a kind of link, named as in the table of link kinds (link_kinds.h), and
// where that kind finds the device: "serial" with a port name (ttyUSB0) or path, "tcp" with an IPv4
// address and a TCP port ("10.0.0.5:10001").
struct CDeviceTarget {
    std::string kind;
    std::string address;

    static CDeviceTarget Serial(std::string portName) { return {"serial", std::move(portName)}; }
    static CDeviceTarget Tcp(const std::string& ipAddress, const std::string& tcpPort) {
        return {"tcp", ipAddress + ":" + tcpPort};
    }

    // The row of the link-kind table for this kind, or nullptr when no kind has its name.
    const SLinkKind* LinkKind() const;

    // The device as events and messages name it: the port name, or ADDRESS:PORT.
    const std::string& Describe() const { return address; }

    // What the user must see to before a link of this kind opens, such as the conditions for updating a
    // USB interface; empty when there is nothing (or the kind is unknown: opening then says so).
    std::string_view Preparation() const;

    // What follows the message of a link of this kind that did not open, as it is (it begins with its
    // line break): the USB interface's checks for a serial port; empty for a kind without one.
    std::string_view OpenFailedHint() const;
};
