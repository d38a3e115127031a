#include "common/exception.h"
#include "sim/pty_port.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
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
    master_.Reset();
    Open();
}
