#include "common/exception.h"
#include "sim/pty_port.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

CPtyPort::CPtyPort(std::filesystem::path link) : link_(std::move(link)) {
    const auto status = std::filesystem::symlink_status(link_);
    if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
        throw CException(link_.string() + " exists and is not a symbolic link; give --pty a free path");
    }
    Open();
}

CPtyPort::~CPtyPort() {
    std::error_code error;
    if (std::filesystem::read_symlink(link_, error) == slavePath_ && !error) {
        std::filesystem::remove(link_, error);
    }
}

void CPtyPort::Open() {
    CFileDescriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create a pseudo-terminal");
    }
    char name[PATH_MAX] = {};
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) {
        throw std::system_error(errno, std::generic_category(), "ptsname_r");
    }
    {
        // The line discipline would echo and translate bytes; a device's port passes them unchanged.
        CFileDescriptor slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave) {
            throw std::system_error(errno, std::generic_category(), std::string("cannot open ") + name);
        }
        termios settings{};
        ::tcgetattr(slave.Get(), &settings);
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, B38400);
        ::tcsetattr(slave.Get(), TCSANOW, &settings);
    }
    master_ = std::move(master);
    slavePath_ = name;

    // Rename over the link, so that it names either the old terminal or the new one, never nothing.
    std::filesystem::path temporary = link_;
    temporary += ".new-" + std::to_string(::getpid());
    std::filesystem::remove(temporary);
    std::filesystem::create_symlink(slavePath_, temporary);
    std::filesystem::rename(temporary, link_);
}

bool CPtyPort::PeerPresent() const {
    pollfd polled{master_.Get(), POLLIN, 0};
    if (::poll(&polled, 1, 0) < 0) {
        return false;
    }
    return (polled.revents & POLLHUP) == 0 || (polled.revents & POLLIN) != 0;
}

void CPtyPort::Renew() {
    // The new terminal is linked before the old one is closed, so that an updater that sees the hang-up and
    // opens the link at once finds the new one.
    CFileDescriptor old = std::move(master_);
    const std::string oldSlave = slavePath_;
    Open();
    WaitUntilRead(oldSlave);
}

void CPtyPort::WaitUntilRead(const std::string& slavePath) {
    // A hang-up throws away what the other side has not read yet, and a device's last reply was on the line
    // before it dropped it. The queue is visible only from the slave side; where the updater's exclusive
    // use keeps us out, a short grace has to do.
    constexpr auto kGrace = std::chrono::milliseconds(200);
    constexpr auto kLongest = std::chrono::seconds(2);
    CFileDescriptor slave(::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave) {
        std::this_thread::sleep_for(kGrace);
        return;
    }
    // Written bytes reach the slave's queue a moment later, from the kernel's buffer worker: an empty queue
    // counts only once that moment has surely passed.
    constexpr auto kSettle = std::chrono::milliseconds(30);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int unread = 0;
        const auto now = std::chrono::steady_clock::now();
        if (::ioctl(slave.Get(), FIONREAD, &unread) != 0 || now - start > kLongest ||
            (unread == 0 && now - start > kSettle)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
