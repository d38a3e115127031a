#include "common/help_names.h"
#include "link/brief_wait_linux.h"
#include "link/serial_port_posix.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

constexpr int LowLatency = static_cast<int>(ASYNC_LOW_LATENCY);

} // namespace

bool ShortenReceiveLatency(int port) noexcept {
    serial_struct serial{};
    if (::ioctl(port, TIOCGSERIAL, &serial) != 0 || (serial.flags & LowLatency) != 0) {
        return false;
    }
    serial.flags |= LowLatency;
    return ::ioctl(port, TIOCSSERIAL, &serial) == 0;
}

void RestoreReceiveLatency(int port) noexcept {
    serial_struct serial{};
    if (::ioctl(port, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~LowLatency;
        ::ioctl(port, TIOCSSERIAL, &serial);
    }
}

EDelivery CSerialPort::WaitUntilSent(std::chrono::milliseconds limit) noexcept {
    if (!IsOpen()) {
        return EDelivery::LinkLost;
    }
    // A byte at 38400 baud takes a quarter of a millisecond; the pause grows so that a long queue is not
    // asked too often.
    return WaitUntilQueueEmpty(state_->port.Get(), TIOCOUTQ, limit, std::chrono::microseconds(200),
                               std::chrono::milliseconds(10));
}

std::string SerialPortName(std::string_view text) {
    return std::string(text);
}

std::string_view SerialPortNameHelp() {
    return HelpNames().serialPortForms;
}
