#include "link/brief_wait_linux.h"
#include "link/serial_port.h"

#include <sys/ioctl.h>
#include <termios.h>

EDelivery CSerialPort::WaitUntilSent(std::chrono::milliseconds limit) noexcept {
    if (!IsOpen()) {
        return EDelivery::LinkLost;
    }
    // A byte at 38400 baud takes a quarter of a millisecond; the pause grows so that a long queue is not
    // asked too often.
    return WaitUntilQueueEmpty(port_.Get(), TIOCOUTQ, limit, std::chrono::microseconds(200),
                               std::chrono::milliseconds(10));
}
