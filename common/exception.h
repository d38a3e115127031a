#pragma once

#include <exception>
#include <string>
#include <string_view>

// The system's own failure: a fixed English message that is shown to the user unchanged.
// Platform errors (streams, sockets, conversions) are never turned into a CException.
class CException : public std::exception {
public:
    explicit CException(std::string_view message) : message_(message) {}

    // The 8-bit message text; valid for as long as this object exists.
    const char* what() const noexcept override { return message_.c_str(); }

    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};
