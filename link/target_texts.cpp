#include "link/target_texts.h"

#include "link/ipv4_address.h"
#include "link/serial_port.h"

#include <string>

std::string_view TrimTargetText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

CDeviceTarget IpTarget(std::string_view text, std::string_view defaultPort) {
    const std::string_view trimmed = TrimTargetText(text);
    const auto colon = trimmed.find(':');
    const std::string_view address = trimmed.substr(0, colon);
    const std::string_view port = colon == std::string_view::npos ? defaultPort : trimmed.substr(colon + 1);
    if (!IsIPv4AddressText(address)) {
        throw CTargetError("'" + std::string(trimmed) + "' is not an IPv4 address such as 192.168.1.50 or " +
                           "192.168.1.50:10001.");
    }
    if (const auto reason = NoDeviceAddressReason(address)) {
        throw CTargetError("'" + std::string(address) + "' is no device's address: " + std::string(*reason) +
                           ". Give the interface's own address, or find it with didfw discover.");
    }
    if (!IsTcpPortText(port)) {
        throw CTargetError("'" + std::string(port) + "' in '" + std::string(trimmed) +
                           "' is not a TCP port (1 to 65535).");
    }
    return CDeviceTarget::Tcp(std::string(address), std::string(port));
}

CDeviceTarget SerialTarget(std::string_view text) {
    const std::string_view trimmed = TrimTargetText(text);
    if (trimmed.empty()) {
        throw CTargetError("A serial port needs " + std::string(SerialPortNameHelp()) + ".");
    }
    return CDeviceTarget::Serial(SerialPortName(trimmed));
}
