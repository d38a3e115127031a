#include "common/exception.h"
#include "common/poll_posix.h"
#include "link/serial_port.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view OpenFailed =
    "CSerialPort::OpenSerial open failed. Serial may be in use by another program.";
constexpr std::string_view StateFailed = "CSerialPort::OpenCould not get serial port DCB";
constexpr int LowLatency = static_cast<int>(ASYNC_LOW_LATENCY);
constexpr std::string_view PurgeFailed = "CSerialPort::OpenPurge call failed - serious windows error";

std::optional<speed_t> SpeedFor(std::int32_t baudRate) {
    switch (baudRate) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return std::nullopt;
    }
}

std::string DevicePath(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    return "/dev/" + name;
}

// Waits until the descriptor has something to read, for at most timeoutMs, across signals.
// Returns the poll events, 0 when the time passed.
short WaitForInput(int descriptor, std::int32_t timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    return PollUntil(descriptor, POLLIN, deadline).value_or(static_cast<short>(POLLERR));
}

void ChangeModemLine(int descriptor, int line, bool raise) noexcept {
    // A pseudo-terminal or an adapter without modem lines refuses this; the line state is only a hint
    // to the device, so there is nothing better to do than go on.
    ::ioctl(descriptor, raise ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    Close();
}

void CSerialPort::Open(const std::string& name, std::int32_t baudRate) {
    if (IsOpen()) {
        Close();
    }

    // Non-blocking only for the open itself, so that a port waiting for carrier cannot hang us here.
    const std::string path = DevicePath(name);
    CFileDescriptor port(
        RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!port) {
        throw CException(OpenFailed);
    }
    // The lock keeps out every other open that asks for it, root's and our own process's included;
    // TIOCEXCL also keeps out other users' programs that do not lock. A file that is no terminal refuses
    // TIOCEXCL, and the line settings below report that.
    if (RetryOnInterrupt([&] { return ::flock(port.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        throw CException(OpenFailed);
    }
    ::ioctl(port.Get(), TIOCEXCL);
    const int flags = ::fcntl(port.Get(), F_GETFL);
    if (flags == -1 || ::fcntl(port.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
        throw CException(OpenFailed);
    }
    port_ = std::move(port);

    // USB-serial adapters hold received bytes back for their latency timer (often 16 ms) unless told
    // otherwise; with one-byte acknowledgements that timer dominates an update. Drivers without the
    // setting refuse, which is fine.
    serial_struct serial{};
    if (::ioctl(port_.Get(), TIOCGSERIAL, &serial) == 0 && (serial.flags & LowLatency) == 0) {
        serial.flags |= LowLatency;
        restoreLowLatency_ = ::ioctl(port_.Get(), TIOCSSERIAL, &serial) == 0;
    }

    termios settings{};
    if (::tcgetattr(port_.Get(), &settings) != 0) {
        Close();
        throw CException(StateFailed);
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Blocking reads of at least one byte; the time-out comes from poll().
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    const auto speed = SpeedFor(baudRate);
    if (!speed || ::cfsetspeed(&settings, *speed) != 0 ||
        RetryOnInterrupt([&] { return ::tcsetattr(port_.Get(), TCSANOW, &settings); }) != 0) {
        Close();
        throw CException(StateFailed);
    }
    SetReadTimeout(1000);
    if (::tcflush(port_.Get(), TCIOFLUSH) != 0) {
        Close();
        throw CException(PurgeFailed);
    }
    // Adapters and devices need a moment after the line settings change before they take bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

void CSerialPort::Close() noexcept {
    if (!IsOpen()) {
        return;
    }
    if (restoreLowLatency_) {
        serial_struct serial{};
        if (::ioctl(port_.Get(), TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~LowLatency;
            ::ioctl(port_.Get(), TIOCSSERIAL, &serial);
        }
        restoreLowLatency_ = false;
    }
    port_.Reset();
}

void CSerialPort::SetRTS(bool raise) noexcept {
    if (IsOpen()) {
        ChangeModemLine(port_.Get(), TIOCM_RTS, raise);
    }
}

void CSerialPort::SetDTR(bool raise) noexcept {
    if (IsOpen()) {
        ChangeModemLine(port_.Get(), TIOCM_DTR, raise);
    }
}

void CSerialPort::SetReadTimeout(std::int32_t milliseconds) {
    if (!IsOpen()) {
        throw CException("CSerialPort::SetReadTimeoutAttempt to set timeout on non-open serial port.");
    }
    readTimeoutMs_ = milliseconds < 0 ? 0 : milliseconds;
}

bool CSerialPort::Read(std::uint8_t* byte) {
    if (!IsOpen()) {
        throw CException("CSerialPort::ReadAttempt to read from non-open serial port.");
    }
    const short events = WaitForInput(port_.Get(), readTimeoutMs_);
    if (events == 0) {
        return false;
    }
    if ((events & POLLIN) == 0) {
        // Hang-up or error without data: the adapter went away.
        throw CException("CSerialPort::ReadSerial read failed");
    }
    // Into a byte of our own: the caller's buffer is touched only when a byte really came.
    std::uint8_t received = 0;
    const ssize_t got = RetryOnInterrupt([&] { return ::read(port_.Get(), &received, 1); });
    if (got == 1) {
        *byte = received;
        return true;
    }
    if (got == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
    }
    // 0 after poll reported input is an end of file: the port is gone.
    throw CException("CSerialPort::ReadSerial read failed");
}

bool CSerialPort::Write(const std::uint8_t* bytes, std::int32_t count) {
    if (!IsOpen()) {
        throw CException("CSerialPort::WriteAttempt to write to non-open serial port.");
    }
    if (count < 0) {
        return false;
    }
    auto left = static_cast<std::size_t>(count);
    while (left > 0) {
        const ssize_t written = RetryOnInterrupt([&] { return ::write(port_.Get(), bytes, left); });
        if (written <= 0) {
            return false;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}
