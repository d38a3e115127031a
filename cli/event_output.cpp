#include "cli/event_output.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace {

constexpr int kBarWidth = 40;

// One event as a line of JSON. File names and messages need not be UTF-8 (a name is bytes on Linux):
// invalid sequences become U+FFFD instead of ending the program half-way through its output.
std::string Line(const nlohmann::json& event) {
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

CEventOutput::CEventOutput(bool json, bool terminal, std::ostream& out, std::ostream& err)
    : json_(json), terminal_(terminal), out_(out), err_(err) {}

void CEventOutput::Start(std::string_view link, std::string_view target, std::string_view image) {
    if (json_) {
        out_ << Line({{"event", "start"}, {"link", link}, {"target", target}, {"image", image}}) << std::endl;
        return;
    }
    err_ << "Updating the device on " << target << " with " << image << "." << std::endl;
}

void CEventOutput::Note(std::string_view text) {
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
    err_ << "The device runs firmware " << version << "." << std::endl;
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
    if (terminal_) {
        const int filled = percent * kBarWidth / 100;
        err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << percent << " %"
             << std::flush;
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
        out_ << Line({{"event", "error"}, {"kind", kind}, {"message", message}}) << std::endl;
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
