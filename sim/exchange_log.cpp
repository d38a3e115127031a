/*
 * Writes time-stamped lines to the log file, with one mutex guarding the stream so that several
 * threads can log whole lines.
 */
#include "sim/exchange_log.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

void CExchangeLog::Open(const std::filesystem::path& file) {
    const std::lock_guard lock(mutex_);
    out_.open(file, std::ios::trunc);
    if (!out_) {
        throw std::system_error(errno, std::generic_category(), "cannot create the log " + file.string());
    }
}

std::string CExchangeLog::Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // Two digits and the terminator fit; the bytes 0A FF give "0A FF".
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += pair;
    }
    return text;
}

void CExchangeLog::Line(std::string_view kind, std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (!out_.is_open()) {
        return;
    }
    // Taken under the lock, so stamps follow the order of the lines. They count from the log's
    // construction, not from Open.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    char stamp[32];
    // The fraction is padded to six digits: 1000042 microseconds become "1.000042".
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(elapsed.count() / 1000000),
                  static_cast<long long>(elapsed.count() % 1000000));
    out_ << stamp << ' ' << kind;
    if (!text.empty()) {
        out_ << ' ' << text;
    }
    out_ << '\n' << std::flush;
}
