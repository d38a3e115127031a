#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

// The conversation as the device saw it, one line per unit, flushed at once so that a test can read it while
// the simulator runs:
//   <seconds since start, 6 decimals> in|out <bytes as upper-case hex pairs separated by blanks>
//   <seconds> open|close|note <free text>
// "in" is a whole command, packet or unusable run of bytes as the device took it; "out" a whole reply.
class CExchangeLog {
public:
    // Until Open, logging does nothing.
    CExchangeLog() = default;
    // Creates or truncates the file. Throws std::system_error when it cannot.
    void Open(const std::filesystem::path& file);

    void Received(std::span<const std::uint8_t> bytes) { Line("in", Hex(bytes)); }
    void Sent(std::span<const std::uint8_t> bytes) { Line("out", Hex(bytes)); }
    void Event(std::string_view kind, std::string_view text) { Line(kind, text); }

    static std::string Hex(std::span<const std::uint8_t> bytes);

private:
    void Line(std::string_view kind, std::string_view text);

    std::mutex mutex_;
    std::ofstream out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
