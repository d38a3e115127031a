#pragma once

#include "update/erase_guard.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A device behind the loader's callbacks that answers on a clock: what it says after a write becomes
// readable once its delay has passed, and a read waits (truly) up to its time-out for bytes that are due,
// handing out what one receive of a TCP link would: whatever has arrived. It writes down every write and
// every read's time-out.
class CTimedDevice {
public:
    using Clock = std::chrono::steady_clock;

    // Called with each block written; answers through Say.
    std::function<void(std::string_view written)> onWrite;
    // Reads give nothing at once, as a closed connection does.
    bool closed = false;
    // Writes throw this text as a link that failed does (empty: they do not).
    std::string failWrites;

    // Bytes that become readable after delay.
    void Say(std::string bytes, std::chrono::milliseconds delay = {}) {
        const std::lock_guard lock(mutex_);
        pending_.push_back({Clock::now() + delay, std::move(bytes)});
        std::ranges::stable_sort(pending_, {}, &TPending::due);
    }

    CLinkCallbacks Callbacks() { return {Read, this, Write, this}; }

    const std::vector<std::string>& Written() const { return written_; }
    const std::vector<Clock::time_point>& WriteTimes() const { return writeTimes_; }
    const std::vector<std::int32_t>& ReadTimeouts() const { return readTimeouts_; }

private:
    struct TPending {
        Clock::time_point due;
        std::string bytes;
    };

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count,
                             std::int32_t timeoutMs) {
        return static_cast<CTimedDevice*>(context)->DoRead(buffer, count, timeoutMs);
    }
    static void Write(void* context, const std::uint8_t* bytes, std::int32_t count) {
        auto& self = *static_cast<CTimedDevice*>(context);
        if (!self.failWrites.empty()) {
            throw CException(self.failWrites);
        }
        const std::string_view written(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
        self.written_.emplace_back(written);
        self.writeTimes_.push_back(Clock::now());
        if (self.onWrite) {
            self.onWrite(written);
        }
    }

    std::int32_t DoRead(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) {
        readTimeouts_.push_back(timeoutMs);
        if (closed) {
            return 0;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Clock::time_point next = deadline;
            {
                const std::lock_guard lock(mutex_);
                const auto now = Clock::now();
                while (!pending_.empty() && pending_.front().due <= now) {
                    arrived_ += pending_.front().bytes;
                    pending_.erase(pending_.begin());
                }
                if (!arrived_.empty()) {
                    const auto taken = std::min(arrived_.size(), static_cast<std::size_t>(count));
                    std::memcpy(buffer, arrived_.data(), taken);
                    arrived_.erase(0, taken);
                    return static_cast<std::int32_t>(taken);
                }
                if (now >= deadline) {
                    return 0;
                }
                if (!pending_.empty()) {
                    next = std::min(next, pending_.front().due);
                }
            }
            std::this_thread::sleep_for(next - Clock::now());
        }
    }

    std::mutex mutex_;
    std::vector<TPending> pending_;
    std::string arrived_;
    std::vector<std::string> written_;
    std::vector<Clock::time_point> writeTimes_;
    std::vector<std::int32_t> readTimeouts_;
};
