#include "link/serial_port_permission.h"

// Windows grants a COM port to whoever opens it first, not by group.
std::optional<SSerialPortDenial> SerialPortDenial(const std::string& /*name*/) {
    return std::nullopt;
}
