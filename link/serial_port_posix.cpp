#include "link/serial_port_posix.h"

#include "common/exception.h"
#include "common/poll_posix.h"
#include "link/serial_port_permission.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view OpenFailed =
    "CSerialPort::OpenSerial open failed. Serial may be in use by another program.";
constexpr std::string_view StateFailed = "CSerialPort::OpenCould not get serial port DCB";
constexpr std::string_view PurgeFailed = "CSerialPort::OpenPurge call failed - serious windows error";
constexpr std::string_view WriteFailed = "CSerialPort::WriteSerial write failed";
constexpr std::string_view WriteTimedOut =
    "CSerialPort::WriteSerial write timed out. The device stopped taking data.";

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

// Waits until the descriptor has something to read, for at most timeoutMs, across signals.
// Returns the poll events, 0 when the time passed.
short WaitForInput(int descriptor, std::int32_t timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    return PollUntil(descriptor, POLLIN, deadline).value_or(static_cast<short>(POLLERR));
}

// The time a block takes on the line at the port's rate: 10 bits a byte (start, 8 data, stop).
std::chrono::milliseconds LineTime(std::size_t count, std::int32_t baudRate) {
    if (baudRate <= 0) {
        return std::chrono::milliseconds::zero();
    }
    return std::chrono::milliseconds((static_cast<std::int64_t>(count) * 10 * 1000 + baudRate - 1) /
                                     baudRate);
}

bool SameDevice(const struct stat& file, const char* otherPath) {
    struct stat other {};
    return ::stat(otherPath, &other) == 0 && S_ISCHR(other.st_mode) && other.st_rdev == file.st_rdev;
}

// Protocol bytes must never go into a terminal that a person reads, nor into a file that is no line at
// all. /dev/tty stands for the controlling terminal, whichever that is; the consoles are told by their
// device numbers, before they are ever opened.
void RefuseWhatIsNoPort(const std::string& path, const struct stat& file) {
    if (!S_ISCHR(file.st_mode)) {
        throw CSerialPortRefused(ESerialRefusal::NotASerialPort,
                                 "Not a serial port: " + path + " is not a character device.");
    }
    if (SameDevice(file, "/dev/tty")) {
        throw CSerialPortRefused(ESerialRefusal::NotASerialPort,
                                 "Not a serial port: " + path +
                                     " is the controlling terminal of this program.");
    }
    if (const auto console = ConsoleKind(file.st_rdev)) {
        throw CSerialPortRefused(ESerialRefusal::NotASerialPort,
                                 "Not a serial port: " + path + " is " + std::string(*console) + ".");
    }
}

std::string MissingPortReason(const std::string& name, const std::string& path) {
    std::string reason = "There is no port " + path + ".";
    if (name.starts_with("COM") || name.starts_with("com")) {
        reason +=
            " " + name + " is a Windows name; on Linux serial ports are named ttyUSB0, ttyACM0 and the like.";
    } else {
        reason += " On Linux USB serial ports are named ttyUSB0, ttyACM0 and the like; is the interface "
                  "plugged in?";
    }
    return reason;
}

// A port held by another program, named where the system tells which.
std::string BusyPortReason(const std::string& path) {
    const std::vector<std::string> holders = SerialPortHolders(path);
    std::string reason = "The serial port " + path + " is in use by another program";
    if (holders.empty()) {
        return reason + ".\nClose the program that uses it (KESTA Setup, a terminal program) and try again.";
    }
    reason += ": ";
    for (std::size_t index = 0; index < holders.size(); ++index) {
        reason += (index == 0 ? "" : ", ") + holders[index];
    }
    return reason + ".\nClose it and try again.";
}

void ChangeModemLine(int descriptor, int line, bool raise) noexcept {
    // A pseudo-terminal or an adapter without modem lines refuses this; the line state is only a hint
    // to the device, so there is nothing better to do than go on.
    ::ioctl(descriptor, raise ? TIOCMBIS : TIOCMBIC, &line);
}

} // namespace

std::string SerialDevicePath(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    return "/dev/" + name;
}

CSerialPort::CSerialPort() : state_(std::make_unique<SState>()) {}

CSerialPort::~CSerialPort() {
    Close();
}

void CSerialPort::Open(const std::string& name, std::int32_t baudRate) {
    if (IsOpen()) {
        Close();
    }

    const std::string path = SerialDevicePath(name);
    struct stat file {};
    if (::stat(path.c_str(), &file) == 0) {
        RefuseWhatIsNoPort(path, file);
    }
    // Non-blocking, so that a port waiting for carrier cannot hang the open, and so that every write can
    // be bounded in time.
    CFileDescriptor port(
        RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!port) {
        const int reason = errno;
        if (reason == EACCES || reason == EPERM) {
            if (const auto denial = SerialPortDenial(name)) {
                throw CSerialPortRefused(ESerialRefusal::NoPermission, SerialPortPermissionAdvice(*denial));
            }
        }
        if (reason == ENOENT) {
            throw CSerialPortRefused(ESerialRefusal::NoSuchPort, MissingPortReason(name, path));
        }
        if (reason == EBUSY) {
            throw CSerialPortRefused(ESerialRefusal::InUse, BusyPortReason(path));
        }
        throw CSerialPortRefused(ESerialRefusal::Other, "Opening " + path + " failed: " +
                                                            std::generic_category().message(reason) + ".");
    }
    // Checked again on what was opened, as the name may have changed meanwhile. tcgetsid answers only for
    // the caller's own controlling terminal.
    if (::fstat(port.Get(), &file) != 0) {
        throw CException(OpenFailed);
    }
    RefuseWhatIsNoPort(path, file);
    if (::isatty(port.Get()) == 0) {
        throw CSerialPortRefused(ESerialRefusal::NotASerialPort,
                                 "Not a serial port: " + path + " is not a terminal device.");
    }
    if (::tcgetsid(port.Get()) != -1) {
        throw CSerialPortRefused(ESerialRefusal::NotASerialPort,
                                 "Not a serial port: " + path +
                                     " is the controlling terminal of this program.");
    }
    // The lock keeps out every other open that asks for it, root's and our own process's included;
    // TIOCEXCL also keeps out other users' programs that do not lock. Close gives both up.
    if (RetryOnInterrupt([&] { return ::flock(port.Get(), LOCK_EX | LOCK_NB); }) != 0) {
        const int reason = errno;
        // Closed first: while open, our own descriptor would make this process one of the holders named.
        port.Reset();
        if (reason == EWOULDBLOCK) {
            throw CSerialPortRefused(ESerialRefusal::InUse, BusyPortReason(path));
        }
        throw CException(OpenFailed);
    }
    ::ioctl(port.Get(), TIOCEXCL);
    state_->port = std::move(port);
    state_->baudRate = baudRate;
    const int opened = state_->port.Get();
    state_->receiveLatencyShortened = ShortenReceiveLatency(opened);

    termios settings{};
    if (::tcgetattr(opened, &settings) != 0) {
        Close();
        throw CException(StateFailed);
    }
    state_->savedSettings = settings;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads take what has arrived once poll() said so; the time-out comes from poll().
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    const auto speed = SpeedFor(baudRate);
    if (!speed || ::cfsetspeed(&settings, *speed) != 0 ||
        RetryOnInterrupt([&] { return ::tcsetattr(opened, TCSANOW, &settings); }) != 0) {
        Close();
        throw CException(StateFailed);
    }
    SetReadTimeout(1000);
    if (::tcflush(opened, TCIOFLUSH) != 0) {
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
    const int port = state_->port.Get();
    // The last bytes of a run may still be on their way out, in the driver or in the adapter's own
    // buffer: the old line settings take effect once they have gone, so that a change of speed cannot
    // garble them. Output that cannot go is discarded, as it would otherwise hold the close for the
    // driver's closing time (30 s by default).
    const bool sent = WaitUntilSent(WriteTimeout) == EDelivery::Delivered;
    if (!sent) {
        ::tcflush(port, TCOFLUSH);
    }
    if (state_->savedSettings) {
        RetryOnInterrupt(
            [&] { return ::tcsetattr(port, sent ? TCSADRAIN : TCSANOW, &*state_->savedSettings); });
        state_->savedSettings.reset();
    }
    if (state_->receiveLatencyShortened) {
        RestoreReceiveLatency(port);
        state_->receiveLatencyShortened = false;
    }
    // The exclusive mode belongs to the terminal, not to this descriptor: left on, it would keep every
    // later open by a user other than root out.
    ::ioctl(port, TIOCNXCL);
    state_->port.Reset();
}

bool CSerialPort::IsOpen() const noexcept {
    return state_->port.IsOpen();
}

void CSerialPort::SetRTS(bool raise) noexcept {
    if (IsOpen()) {
        ChangeModemLine(state_->port.Get(), TIOCM_RTS, raise);
    }
}

void CSerialPort::SetDTR(bool raise) noexcept {
    if (IsOpen()) {
        ChangeModemLine(state_->port.Get(), TIOCM_DTR, raise);
    }
}

void CSerialPort::SetReadTimeout(std::int32_t milliseconds) {
    if (!IsOpen()) {
        throw CException("CSerialPort::SetReadTimeoutAttempt to set timeout on non-open serial port.");
    }
    state_->readTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
}

bool CSerialPort::Read(std::uint8_t* byte) {
    if (!IsOpen()) {
        throw CException("CSerialPort::ReadAttempt to read from non-open serial port.");
    }
    const short events = WaitForInput(state_->port.Get(), state_->readTimeoutMs);
    if (events == 0) {
        return false;
    }
    if ((events & POLLIN) == 0) {
        // Hang-up or error without data: the adapter went away.
        throw CException("CSerialPort::ReadSerial read failed");
    }
    // Into a byte of our own: the caller's buffer is touched only when a byte really came.
    std::uint8_t received = 0;
    const ssize_t got = RetryOnInterrupt([&] { return ::read(state_->port.Get(), &received, 1); });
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
    const auto deadline = std::chrono::steady_clock::now() + WriteTimeout + LineTime(left, state_->baudRate);
    while (left > 0) {
        const ssize_t written = RetryOnInterrupt([&] { return ::write(state_->port.Get(), bytes, left); });
        if (written > 0) {
            bytes += written;
            left -= static_cast<std::size_t>(written);
            continue;
        }
        if (written == -1 && errno != EAGAIN && errno != EWOULDBLOCK) {
            throw CException(WriteFailed);
        }
        const std::optional<short> events = PollUntil(state_->port.Get(), POLLOUT, deadline);
        if (!events || (*events != 0 && (*events & POLLOUT) == 0)) {
            throw CException(WriteFailed);
        }
        if (*events == 0) {
            // What the device did not take would otherwise go out whenever it reads again, as a piece of
            // a command it no longer expects.
            ::tcflush(state_->port.Get(), TCOFLUSH);
            throw CException(WriteTimedOut);
        }
    }
    return true;
}
