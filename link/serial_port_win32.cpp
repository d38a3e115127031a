#include "common/exception.h"
#include "common/help_names.h"
#include "common/wide_text_win32.h"
#include "common/windows_error_win32.h"
#include "link/serial_port.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <windows.h>

namespace {

constexpr std::string_view StateFailed = "CSerialPort::OpenCould not get serial port DCB";
constexpr std::string_view MaskFailed = "CSerialPort::OpenCould not set serial port Mask";
constexpr std::string_view PurgeFailed = "CSerialPort::OpenPurge call failed - serious windows error";
constexpr std::string_view WriteFailed = "CSerialPort::WriteSerial write failed";
constexpr std::string_view WriteTimedOut =
    "CSerialPort::WriteSerial write timed out. The device stopped taking data.";

struct SCloseHandle {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using CHandle = std::unique_ptr<void, SCloseHandle>;

bool StartsWithNoCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) ==
                      (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
           });
}

// Why CreateFileW refused the port, in words the user can act on.
CSerialPortRefused Refusal(const std::string& name, DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        if (StartsWithNoCase(name, "tty") || StartsWithNoCase(name, "/dev/")) {
            return {ESerialRefusal::NoSuchPort,
                    "There is no port " + name + ". " + name +
                        " is a Linux name; on Windows serial ports are named COM1, COM2 and the like."};
        }
        return {
            ESerialRefusal::NoSuchPort,
            "There is no port " + name +
                ". On Windows USB serial ports are named COM3, COM4 and the like (the Device Manager lists "
                "them under Ports); is the interface plugged in?"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A COM port is opened by one program at a time; Windows answers every further open this way.
        return {ESerialRefusal::InUse, "The serial port " + name +
                                           " is in use by another program.\nClose the program that uses it "
                                           "(KESTA Setup, a terminal program) and try again."};
    default:
        return {ESerialRefusal::Other, "Opening " + name + " failed: " + WindowsErrorText(error) + "."};
    }
}

// The time a block takes on the line at the port's rate, per byte: 10 bits (start, 8 data, stop),
// rounded up to whole milliseconds as the system counts them.
DWORD LineTimePerByteMs(std::int32_t baudRate) {
    if (baudRate <= 0) {
        return 0;
    }
    return static_cast<DWORD>((10 * 1000 + baudRate - 1) / baudRate);
}

} // namespace

struct CSerialPort::SState {
    CHandle port;
    std::int32_t baudRate = 0;
    // The line settings and time-outs as Open found them, put back by Close.
    std::optional<DCB> savedState;
    std::optional<COMMTIMEOUTS> savedTimeouts;
};

CSerialPort::CSerialPort() : state_(std::make_unique<SState>()) {}

CSerialPort::~CSerialPort() {
    Close();
}

void CSerialPort::Open(const std::string& name, std::int32_t baudRate) {
    if (IsOpen()) {
        Close();
    }
    // The device namespace form reaches every port, COM10 and above among them.
    const std::wstring path = L"\\\\.\\" + WideFromUtf8(name);
    HANDLE opened =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        throw Refusal(name, ::GetLastError());
    }
    state_->port.reset(opened);
    state_->baudRate = baudRate;

    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (::GetCommState(opened, &settings) == 0) {
        // Whatever the name led to, a file or another device, it is no serial port.
        Close();
        throw CException(StateFailed);
    }
    state_->savedState = settings;
    settings.BaudRate = static_cast<DWORD>(baudRate);
    settings.fBinary = 1;
    settings.fParity = 0;
    settings.fOutxCtsFlow = 0;
    settings.fOutxDsrFlow = 0;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = 0;
    settings.fTXContinueOnXoff = 1;
    settings.fOutX = 0;
    settings.fInX = 0;
    settings.fErrorChar = 0;
    settings.fNull = 0;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = 0;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (::SetCommState(opened, &settings) == 0) {
        Close();
        throw CException(StateFailed);
    }
    COMMTIMEOUTS timeouts{};
    if (::GetCommTimeouts(opened, &timeouts) != 0) {
        state_->savedTimeouts = timeouts;
    }
    SetReadTimeout(1000);
    if (::SetCommMask(opened, 0) == 0) {
        Close();
        throw CException(MaskFailed);
    }
    if (::PurgeComm(opened, PURGE_RXCLEAR | PURGE_TXCLEAR) == 0) {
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
    HANDLE port = state_->port.get();
    // The last bytes of a run may still be on their way out; the old settings are put back once they have
    // gone. Output that cannot go is discarded rather than left to hold the close.
    if (WaitUntilSent(WriteTimeout) != EDelivery::Delivered) {
        ::PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    if (state_->savedState) {
        ::SetCommState(port, &*state_->savedState);
        state_->savedState.reset();
    }
    if (state_->savedTimeouts) {
        ::SetCommTimeouts(port, &*state_->savedTimeouts);
        state_->savedTimeouts.reset();
    }
    state_->port.reset();
}

bool CSerialPort::IsOpen() const noexcept {
    return state_->port != nullptr;
}

// The line state is only a hint to the device, and some ports (and Wine's pseudo-terminals) refuse it:
// the result is of no use.
void CSerialPort::SetRTS(bool raise) noexcept {
    if (IsOpen()) {
        ::EscapeCommFunction(state_->port.get(), raise ? SETRTS : CLRRTS);
    }
}

void CSerialPort::SetDTR(bool raise) noexcept {
    if (IsOpen()) {
        ::EscapeCommFunction(state_->port.get(), raise ? SETDTR : CLRDTR);
    }
}

void CSerialPort::SetReadTimeout(std::int32_t milliseconds) {
    if (!IsOpen()) {
        throw CException("CSerialPort::SetReadTimeoutAttempt to set timeout on non-open serial port.");
    }
    COMMTIMEOUTS timeouts{};
    if (::GetCommTimeouts(state_->port.get(), &timeouts) == 0) {
        Close();
        throw CException("CSerialPort::SetReadTimeoutCould not get serial port timeouts");
    }
    // With both read values at MAXDWORD, a read returns at once with what is buffered, else with the
    // first byte that arrives within the constant, else with nothing. The constant must be above 0 for
    // that; a time-out of 0 or less returns at once with what is buffered.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (milliseconds > 0) {
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(milliseconds);
    } else {
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
    }
    // A write ends when the driver has not taken the block within its time on the line and WriteTimeout,
    // so that a device that stops taking bytes cannot hang the program.
    timeouts.WriteTotalTimeoutMultiplier = LineTimePerByteMs(state_->baudRate);
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(WriteTimeout.count());
    if (::SetCommTimeouts(state_->port.get(), &timeouts) == 0) {
        Close();
        throw CException("CSerialPort::SetReadTimeoutCould not set serial port Timeouts");
    }
}

bool CSerialPort::Read(std::uint8_t* destination) {
    if (!IsOpen()) {
        throw CException("CSerialPort::ReadAttempt to read from non-open serial port.");
    }
    // Into a byte of our own: the caller's buffer is touched only when a byte really came.
    std::uint8_t received = 0;
    DWORD got = 0;
    if (::ReadFile(state_->port.get(), &received, 1, &got, nullptr) == 0) {
        throw CException("CSerialPort::ReadSerial read failed");
    }
    if (got != 1) {
        return false;
    }
    *destination = received;
    return true;
}

bool CSerialPort::Write(const std::uint8_t* bytes, std::int32_t count) {
    if (!IsOpen()) {
        throw CException("CSerialPort::WriteAttempt to write to non-open serial port.");
    }
    if (count < 0) {
        return false;
    }
    DWORD written = 0;
    if (::WriteFile(state_->port.get(), bytes, static_cast<DWORD>(count), &written, nullptr) == 0) {
        throw CException(WriteFailed);
    }
    if (written < static_cast<DWORD>(count)) {
        // The write time-out passed. What the device did not take would otherwise go out whenever it
        // reads again, as a piece of a command it no longer expects.
        ::PurgeComm(state_->port.get(), PURGE_TXABORT | PURGE_TXCLEAR);
        throw CException(WriteTimedOut);
    }
    return true;
}

EDelivery CSerialPort::WaitUntilSent(std::chrono::milliseconds limit) noexcept {
    if (!IsOpen()) {
        return EDelivery::LinkLost;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // The driver tells how much waits in its output queue but gives no event when it empties: looked at
    // again after a pause that grows, so that a long queue is not asked too often.
    std::chrono::milliseconds pause{1};
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (::ClearCommError(state_->port.get(), &errors, &status) == 0) {
            // The adapter went away.
            return EDelivery::LinkLost;
        }
        if (status.cbOutQue == 0) {
            return EDelivery::Delivered;
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return EDelivery::TimedOut;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

std::string SerialPortName(std::string_view text) {
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (text.starts_with(kDevicePrefix)) {
        text.remove_prefix(kDevicePrefix.size());
    }
    if (text.size() > 1 && text.ends_with(':')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string_view SerialPortNameHelp() {
    return HelpNames().serialPortForms;
}
