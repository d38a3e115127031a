#pragma once

// A pseudo-terminal whose slave stands in for a serial port; the test plays the device on the master.

#include "common/file_descriptor.h"
#include "support/test_stream.h"

#include <chrono>
#include <string>
#include <string_view>

class CPseudoTerminal {
public:
    CPseudoTerminal();

    // The slave's path, which the code under test opens.
    const std::string& Path() const { return path_; }
    // The test's own descriptor on the slave, for looking at its line settings.
    int Slave() const { return slave_.Get(); }

    // The device sends bytes to the port.
    void Send(std::string_view bytes) const { device_.Send(bytes); }
    // What the port sent, collected until count bytes came or timeoutMs passed without a byte.
    std::string Received(std::size_t count, int timeoutMs = 1000) {
        return device_.Receive(count, std::chrono::milliseconds(timeoutMs));
    }
    // What one read on the device side gives once something arrived within the time-out.
    std::string ReceivedOnce(std::chrono::milliseconds timeout) const { return device_.ReceiveOnce(timeout); }

    // The device goes away.
    void HangUp() { device_.Close(); }

private:
    CFileDescriptor slave_; // before device_, which is made together with it
    CTestStream device_;
    std::string path_;
};
