#include "common/help_names.h"
#include "link/brief_wait_linux.h"
#include "link/serial_port_posix.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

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

std::optional<std::string_view> ConsoleKind(dev_t device) noexcept {
    // The numbers the kernel gives them (Documentation/admin-guide/devices.txt): 4, 0 to 63 the virtual
    // consoles tty0 to tty63 (from 64 on the same major number are the serial ports ttyS0 and up); 5, 1
    // the system console; 7 the screen memory of the virtual consoles (vcs, vcsa, vcsu).
    const unsigned major = ::major(device);
    const unsigned minor = ::minor(device);
    if (major == 4 && minor < 64) {
        return "a virtual console";
    }
    if (major == 5 && minor == 1) {
        return "the system console";
    }
    if (major == 7) {
        return "the screen memory of a virtual console";
    }
    return std::nullopt;
}
