#include "common/system_error.h"

#include <cerrno>

// The C library's words are the system's own here.
std::error_code SystemReason(const std::error_code& reason) {
    return reason;
}

void ClearSystemReason() noexcept {
    errno = 0;
}

std::error_code LastSystemReason(std::errc fallback) {
    return errno != 0 ? std::error_code(errno, std::generic_category()) : std::make_error_code(fallback);
}
