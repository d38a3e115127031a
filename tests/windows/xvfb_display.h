#pragma once

// A private X display (Xvfb) for the Windows window under Wine. Xvfb picks a free display number itself; the
// test process's DISPLAY names it from then on, so that Wine and every program it starts use it. The server
// ends with the object.

#include "support/child_process.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

class CXvfbDisplay {
public:
    CXvfbDisplay() : server_({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}) {
        const std::optional<std::string> number = server_.ReadLine(std::chrono::seconds(20));
        if (!number || number->empty()) {
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + *number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~CXvfbDisplay() { ::unsetenv("DISPLAY"); }
    CXvfbDisplay(const CXvfbDisplay&) = delete;
    CXvfbDisplay& operator=(const CXvfbDisplay&) = delete;

    const std::string& Name() const { return display_; }

private:
    CChildProcess server_;
    std::string display_;
};
