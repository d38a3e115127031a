#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A device behind the loader's read and write callbacks that answers from a script and writes down the
// conversation, so a test can compare it byte for byte with the protocol's tables.
//
// Transcript lines: "> 67 73" for a write, "< 4E" for what a read returned, "< -" for a read that got
// nothing. ReadRequests() holds "count/timeout" for every read.
class CScriptedDevice {
public:
    // Queues the answer to the next read: the bytes (as many as asked are handed out, the rest stay
    // for the following read, as on a real link) or silence.
    CScriptedDevice& Reply(std::string_view bytes) {
        replies_.emplace_back(std::string(bytes));
        return *this;
    }
    CScriptedDevice& Silence() {
        replies_.emplace_back(std::nullopt);
        return *this;
    }
    // Answers every load packet with 'N' from here on, once the queued replies are used up.
    CScriptedDevice& AcceptEverything() {
        acceptEverything_ = true;
        return *this;
    }

    static std::int32_t Read(void* context, std::uint8_t* buffer, std::int32_t count,
                             std::int32_t timeoutMs) {
        return static_cast<CScriptedDevice*>(context)->DoRead(buffer, count, timeoutMs);
    }
    static void Write(void* context, const std::uint8_t* bytes, std::int32_t count) {
        static_cast<CScriptedDevice*>(context)->DoWrite(bytes, count);
    }

    const std::vector<std::string>& Transcript() const { return transcript_; }
    const std::vector<std::string>& ReadRequests() const { return readRequests_; }
    // Every byte written, in order.
    const std::vector<std::uint8_t>& Written() const { return written_; }

    static std::string Hex(const std::uint8_t* bytes, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
            if (!text.empty()) {
                text += ' ';
            }
            text += pair;
        }
        return text;
    }

private:
    std::int32_t DoRead(std::uint8_t* buffer, std::int32_t count, std::int32_t timeoutMs) {
        readRequests_.push_back(std::to_string(count) + "/" + std::to_string(timeoutMs));
        if (replies_.empty()) {
            if (acceptEverything_) {
                buffer[0] = 'N';
                transcript_.emplace_back("< 4E");
                return 1;
            }
            transcript_.emplace_back("< -");
            return 0;
        }
        auto reply = replies_.front();
        replies_.pop_front();
        if (!reply) {
            transcript_.emplace_back("< -");
            return 0;
        }
        const auto given = std::min(reply->size(), static_cast<std::size_t>(count));
        std::copy_n(reply->begin(), given, buffer);
        if (given < reply->size()) {
            replies_.emplace_front(reply->substr(given));
        }
        transcript_.push_back("< " + Hex(buffer, given));
        return static_cast<std::int32_t>(given);
    }

    void DoWrite(const std::uint8_t* bytes, std::int32_t count) {
        const auto size = static_cast<std::size_t>(count);
        transcript_.push_back("> " + Hex(bytes, size));
        written_.insert(written_.end(), bytes, bytes + size);
    }

    std::deque<std::optional<std::string>> replies_;
    bool acceptEverything_ = false;
    std::vector<std::string> transcript_;
    std::vector<std::string> readRequests_;
    std::vector<std::uint8_t> written_;
};
