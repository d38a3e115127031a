#include "cli/event_output.h"

#include "cli/terminal_size.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <unistd.h>

namespace {

// The text after the bar: " 100 %  12:34 elapsed, 1:02:03 left" at its longest, with room to spare.
constexpr int kBarTextWidth = 40;
constexpr int kLongestBar = 60;

std::string Duration(std::chrono::seconds time) {
    const auto total = time.count();
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                      static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(total / 60),
                      static_cast<long long>(total % 60));
    }
    return text;
}

// One event as a line of JSON. File names and messages need not be UTF-8 (a name is bytes on Linux):
// invalid sequences become U+FFFD instead of ending the program half-way through its output.
std::string Line(const nlohmann::json& event) {
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

std::optional<std::chrono::seconds> EstimatedTimeLeft(std::chrono::milliseconds elapsed, int percent) {
    if (percent < kTimeLeftFromPercent || percent >= 100 || elapsed < kTimeLeftAfter) {
        return std::nullopt;
    }
    // Rounded up: "0:00 left" while the load still runs would say it has ended.
    const auto left = elapsed * (100 - percent) / percent;
    return std::chrono::ceil<std::chrono::seconds>(left);
}

CEventOutput::CEventOutput(bool json, bool terminal, std::ostream& out, std::ostream& err, bool quiet)
    : json_(json), terminal_(terminal), quiet_(quiet && !json), out_(out), err_(err) {}

void CEventOutput::Start(std::string_view link, std::string_view target, std::string_view image) {
    if (json_) {
        out_ << Line({{"event", "start"}, {"link", link}, {"target", target}, {"image", image}}) << std::endl;
        return;
    }
    if (quiet_) {
        return;
    }
    err_ << "Updating the device on " << target << " with " << image << "." << std::endl;
}

void CEventOutput::Note(std::string_view text, bool evenWhenQuiet) {
    if (quiet_ && !evenWhenQuiet) {
        return;
    }
    FinishBar();
    if (json_) {
        out_ << Line({{"event", "note"}, {"text", text}}) << std::endl;
        return;
    }
    err_ << text << std::endl;
}

void CEventOutput::DeviceVersion(std::string_view version) {
    if (json_) {
        out_ << Line({{"event", "device_version"}, {"version", version}}) << std::endl;
        return;
    }
    if (quiet_) {
        return;
    }
    err_ << "The device runs firmware " << version << "." << std::endl;
}

void CEventOutput::Confirmed(std::string_view version) {
    if (json_) {
        out_ << Line({{"event", "confirmed"}, {"version", version}}) << std::endl;
    }
}

void CEventOutput::Progress(int percent) {
    if (percent == lastPercent_) {
        return;
    }
    const int previous = lastPercent_;
    lastPercent_ = percent;
    if (json_) {
        out_ << Line({{"event", "progress"}, {"percent", percent}}) << std::endl;
        return;
    }
    if (quiet_) {
        return;
    }
    if (terminal_) {
        const auto now = std::chrono::steady_clock::now();
        if (!started_) {
            started_ = now;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *started_);
        std::string times =
            "  " + Duration(std::chrono::duration_cast<std::chrono::seconds>(elapsed)) + " elapsed";
        if (const auto left = EstimatedTimeLeft(elapsed, percent)) {
            times += ", " + Duration(*left) + " left";
        }
        // Asked at each step, so that the bar follows a resized window; the line never wraps.
        const int columns = TerminalSize(STDERR_FILENO).value_or(CTerminalSize{}).columns;
        const int barWidth = std::clamp(columns - kBarTextWidth, 0, kLongestBar);
        std::string line;
        if (barWidth >= 10) {
            const int filled = percent * barWidth / 100;
            line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                   std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "] ";
        }
        line += std::to_string(percent) + " %" + times;
        if (static_cast<int>(line.size()) >= columns) {
            line.resize(static_cast<std::size_t>(std::max(columns - 1, 0)));
        }
        // Clears what a longer line before it left behind.
        err_ << "\r" << line << "\x1b[K" << std::flush;
        barShown_ = true;
        return;
    }
    // Without a terminal, one line per tenth keeps logs short and still shows that the load moves.
    if (previous < 0 || percent / 10 != previous / 10) {
        err_ << "Progress: " << percent << " %" << std::endl;
    }
}

void CEventOutput::Done(std::string_view text) {
    FinishBar();
    if (json_) {
        out_ << Line({{"event", "done"}, {"text", text}}) << std::endl;
        return;
    }
    out_ << text << std::endl;
}

void CEventOutput::Error(std::string_view kind, std::string_view message) {
    FinishBar();
    if (json_) {
        WriteErrorEvent(out_, kind, message);
        return;
    }
    err_ << "didfw: " << message << std::endl;
}

void CEventOutput::ProgressCallback(void* context, std::int32_t percent) {
    static_cast<CEventOutput*>(context)->Progress(percent);
}

void CEventOutput::FinishBar() {
    if (barShown_) {
        err_ << std::endl;
        barShown_ = false;
    }
}

void WriteErrorEvent(std::ostream& out, std::string_view kind, std::string_view message) {
    out << Line({{"event", "error"}, {"kind", kind}, {"message", message}}) << std::endl;
}

void ReportEarlyError(std::ostream& out, std::ostream& err, bool json, std::string_view kind,
                      std::string_view message) {
    err << "didfw: " << message << std::endl;
    if (json) {
        WriteErrorEvent(out, kind, message);
    }
}
