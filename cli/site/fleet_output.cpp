/*
 * Shows a fleet update in one of three modes: JSON events on the output stream, a block of live
 * lines redrawn on a terminal, or plain lines prefixed with the device's name on the error stream.
 * Show handles one event at a time, Redraw paints the state of all devices, and Summary writes the
 * closing table or event to the output stream. The live block rests on liveShown_, the number of
 * its lines now on the screen, so Note, Error and Show clear it before they print on a terminal.
 * No method takes a lock, so calls must not overlap.
 */
#include "cli/site/fleet_output.h"

#include "cli/command_line.h"
#include "cli/terminal_size.h"
#include "cli/update_result_text.h"
#include "update/device_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

// An indent of -1 keeps the event on one line. Bytes that are not valid UTF-8, perhaps in a label
// or a system's message, are replaced; by default dump would throw on them.
std::string Line(const nlohmann::json& event) {
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives exactly width bytes: with width 4, "ab" gets two spaces and "abcdef" becomes "abcd".
std::string Fit(std::string text, std::size_t width) {
    if (text.size() > width) {
        text.resize(width);
    } else {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string_view StageWord(const CFleetDevice& device) {
    switch (device.stage) {
    case EFleetStage::Waiting:
        return "waiting";
    case EFleetStage::Connecting:
        return "connecting";
    case EFleetStage::Version:
        return "version";
    case EFleetStage::Loading:
        // The loading stage begins before the erase, so the word changes to "loading" only once
        // the device has been erased.
        return device.erased ? "loading" : "starting";
    case EFleetStage::Confirming:
        return "confirming";
    case EFleetStage::Finished:
        return FleetResultName(device.result);
    }
    return "";
}

std::string LinkName(const CDeviceTarget& target) {
    return target.kind;
}

// Every event of a device names it and carries its label, so that a reader need not keep the start event.
void AddDevice(nlohmann::json& event, const CFleetDevice& device) {
    event["device"] = device.name;
    event["label"] = device.label;
}

// The end of a device: everything the report says of it, as a reader of the events may keep no report.
void AddEnd(nlohmann::json& event, const CFleetDevice& device) {
    // A version that is not known becomes null instead of a missing key, so a reader finds both
    // firmware keys in every end. Both branches are spelled as json because the conditional needs
    // one type.
    const auto orNull = [](const std::optional<std::string>& text) {
        return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    };
    event["target"] = device.name;
    event["firmware_before"] = orNull(device.versionBefore);
    event["firmware_after"] = orNull(device.versionAfter);
    event["result"] = FleetResultName(device.result);
}

// The line of one device: name, state, percentage and bar, or the reason it was not loaded, within width.
std::string DeviceLine(const CFleetDevice& device, std::size_t nameWidth, std::size_t width) {
    std::string line = Fit(device.name, nameWidth) + "  " + Fit(std::string(StageWord(device)), 21);
    // A finished device without a message falls through to its percentage and bar, if it had any
    // progress. A negative percentage means none yet.
    if (device.stage == EFleetStage::Finished && !device.message.empty()) {
        line += device.message;
    } else if (device.stage == EFleetStage::Connecting) {
        // Opening can wait, a connection up to its time-out: the line says what it waits for.
        line += OpeningLinkText(device.target);
    } else if (device.percent >= 0) {
        char percent[16];
        // Padding to three digits keeps the bars of all devices in one column, from "  7 %" to
        // "100 %".
        std::snprintf(percent, sizeof percent, "%3d %%", device.percent);
        line += percent;
        // The 3 stands for the space and the two brackets around the bar. With a name column of 20
        // the line has 48 characters here, so a width of 79 leaves a bar of 28, and 50 % fills 14
        // of them. A bar of 8 or fewer is left out.
        const std::size_t used = line.size() + 3;
        if (width > used + 8) {
            const std::size_t bar = width - used;
            const auto filled = bar * static_cast<std::size_t>(device.percent) / 100;
            line += " [" + std::string(filled, '#') + std::string(bar - filled, ' ') + "]";
        }
    }
    // A long message is cut so that the line does not wrap: ClearLive moves up one row for each
    // line it counted.
    if (line.size() > width) {
        line.resize(width);
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// What a device that holds its image says at its end, as a single update does.
std::string DoneText(const CFleetDevice& device) {
    // A confirmed device without a known version falls through to its message, as do the results
    // that carry their own text, such as one already current.
    if (device.result == EFleetResult::Confirmed && device.versionAfter) {
        return "Firmware load complete. The device now runs firmware " + *device.versionAfter + ".";
    }
    if (device.result == EFleetResult::Delivered) {
        return std::string(kDeliveredText);
    }
    return device.message;
}

} // namespace

// Always in seconds with one decimal, also beyond a minute: 83.46 seconds reads "83.5 s".
std::string ElapsedText(std::chrono::steady_clock::duration time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(time).count());
    return text;
}

// Keeps references to both streams, which must outlive this object. The descriptor serves only to
// ask for the terminal's size, and the image name only for the start event.
CFleetOutput::CFleetOutput(EFleetOutputMode mode, std::ostream& out, std::ostream& err,
                           int terminalDescriptor, std::string image,
                           std::chrono::milliseconds confirmationBound)
    : mode_(mode), out_(out), err_(err), terminal_(terminalDescriptor), image_(std::move(image)),
      confirmationBound_(confirmationBound) {}

void CFleetOutput::Note(std::string_view text) {
    if (mode_ == EFleetOutputMode::Json) {
        out_ << Line({{"event", "note"}, {"text", text}}) << std::endl;
        return;
    }
    // The block is not drawn again here; it comes back below the note with the next Redraw.
    ClearLive();
    err_ << text << std::endl;
}

// The kind is for readers of the JSON events; the other modes show the message alone.
void CFleetOutput::Error(std::string_view kind, std::string_view message) {
    if (mode_ == EFleetOutputMode::Json) {
        out_ << Line({{"event", "error"}, {"kind", kind}, {"message", message}}) << std::endl;
        return;
    }
    ClearLive();
    err_ << "didfw: " << message << std::endl;
}

void CFleetOutput::Show(const CFleetEvent& event, const std::vector<CFleetDevice>& devices) {
    // The event tells what happened, the device how it stands in the list handed over, which may
    // already be further on. The index is not checked, so the list must hold the event's device.
    const CFleetDevice& device = devices[event.device];
    if (mode_ == EFleetOutputMode::Json) {
        nlohmann::json line;
        switch (event.kind) {
        case CFleetEvent::Stage:
            if (event.stage == EFleetStage::Confirming) {
                line = {{"event", "note"}, {"text", ConfirmingText(confirmationBound_)}};
                break;
            }
            // Of the stages, only connecting and confirming are worth an event of their own; the
            // others return without writing anything.
            if (event.stage != EFleetStage::Connecting) {
                return;
            }
            line = {{"event", "start"},
                    {"link", LinkName(device.target)},
                    {"target", device.name},
                    {"image", image_}};
            // This stage writes two lines. The first gets its device fields and goes out here, the
            // second takes the common way below, whose flush sends both.
            AddDevice(line, device);
            out_ << Line(line) << "\n";
            // Then the step that can wait, as for a single device.
            line = {{"event", "note"}, {"text", OpeningLinkText(device.target)}};
            break;
        case CFleetEvent::Version:
            line = {{"event", "device_version"}, {"version", device.versionBefore.value_or("")}};
            break;
        case CFleetEvent::Progress:
            // Takes the percentage from the event, as the device's own may have moved on since.
            line = {{"event", "progress"}, {"percent", event.percent}};
            break;
        case CFleetEvent::Note:
            line = {{"event", "note"}, {"text", event.text}};
            break;
        case CFleetEvent::Confirmed:
            line = {{"event", "confirmed"}, {"version", device.versionAfter.value_or("")}};
            break;
        case CFleetEvent::Finished:
            // A dry run's verdict is its done, whatever an update would do.
            if (FleetResultSucceeded(device.result) || FleetResultAnswered(device.result)) {
                // The text is the sentence for people, the message what the board holds. They
                // differ for a confirmed device, whose message is empty.
                line = {{"event", "done"}, {"text", DoneText(device)}, {"message", device.message}};
            } else {
                line = {{"event", "error"}, {"kind", device.kind}, {"message", device.message}};
            }
            AddEnd(line, device);
            break;
        }
        AddDevice(line, device);
        // Flushed after each event, so that a program reading a pipe sees it at once.
        out_ << Line(line) << std::endl;
        return;
    }
    // On a terminal Redraw shows stages, progress and results. A note has no place in the live
    // lines, so it is printed above them for good.
    if (mode_ == EFleetOutputMode::Terminal) {
        if (event.kind == CFleetEvent::Note) {
            ClearLive();
            err_ << device.name << ": " << event.text << std::endl;
        }
        return;
    }
    // Sized at the first event that gets here, so later calls must pass the same devices in the
    // same order. The -1 makes 0 % count as a new tenth.
    if (lastTenth_.empty()) {
        lastTenth_.assign(devices.size(), -1);
    }
    const std::string prefix = device.name + ": ";
    switch (event.kind) {
    case CFleetEvent::Stage:
        // The stage the event entered: a quick connection is over before its event is shown.
        if (event.stage == EFleetStage::Connecting) {
            err_ << prefix << OpeningLinkText(device.target) << std::endl;
        } else if (event.stage == EFleetStage::Confirming) {
            err_ << prefix << ConfirmingText(confirmationBound_) << std::endl;
        }
        break;
    case CFleetEvent::Version:
        err_ << prefix << "The device runs firmware " << device.versionBefore.value_or("") << "."
             << std::endl;
        break;
    case CFleetEvent::Progress:
        // One line per tenth keeps logs short and still shows that each load moves.
        if (event.percent / 10 != lastTenth_[event.device]) {
            lastTenth_[event.device] = event.percent / 10;
            err_ << prefix << "Progress: " << event.percent << " %" << std::endl;
        }
        break;
    case CFleetEvent::Note:
        err_ << prefix << event.text << std::endl;
        break;
    // Silent, because the finish line of a confirmed device names the firmware already.
    case CFleetEvent::Confirmed:
        break;
    case CFleetEvent::Finished:
        // A device that was loaded gets the full sentence. Any other gets its result's name first,
        // as its message alone may not say how it ended.
        err_ << prefix
             << (device.result == EFleetResult::Confirmed || device.result == EFleetResult::Delivered
                     ? DoneText(device)
                     : std::string(FleetResultName(device.result)) + ": " + device.message)
             << std::endl;
        break;
    }
}

// Does more than build lines: with too many devices it also prints finished ones to the error
// stream. The old block must be cleared before the call, or those lines would land beneath it.
std::vector<std::string> CFleetOutput::LiveLines(const std::vector<CFleetDevice>& devices, int columns,
                                                 int rows) {
    std::size_t nameWidth = 6;
    for (const CFleetDevice& device : devices) {
        nameWidth = std::max(nameWidth, device.name.size());
    }
    // One column stays free so that a full line does not wrap, and 20 is the least for a tiny or
    // unknown size. With 80 columns the width is 79 and names get at most 26.
    const auto width = static_cast<std::size_t>(std::max(columns - 1, 20));
    nameWidth = std::min(nameWidth, width / 3);
    std::vector<std::string> lines;
    // The lower bound is applied before the conversion to an unsigned type, where a negative
    // number would become huge. A terminal of 24 rows gives room for 22 lines.
    const auto room = static_cast<std::size_t>(std::max(rows - 2, 3));
    if (devices.size() <= room) {
        for (const CFleetDevice& device : devices) {
            lines.push_back(DeviceLine(device, nameWidth, width));
        }
        return lines;
    }
    // More devices than the terminal has lines: a finished device's line goes above for good, the live
    // lines show the devices at work and a count of the others.
    if (printedAbove_.empty()) {
        // Kept from one redraw to the next, so that a finished device is printed above just once.
        printedAbove_.assign(devices.size(), false);
    }
    std::size_t waiting = 0;
    std::size_t loaded = 0;
    std::size_t notLoaded = 0;
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const CFleetDevice& device = devices[index];
        // Counted anew in every redraw, whether its line is printed now or was long ago.
        if (device.stage == EFleetStage::Finished) {
            (FleetResultSucceeded(device.result) ? loaded : notLoaded) += 1;
            if (!printedAbove_[index]) {
                printedAbove_[index] = true;
                err_ << DeviceLine(device, nameWidth, width) << "\n";
            }
        } else if (device.stage == EFleetStage::Waiting) {
            ++waiting;
        } else if (lines.size() + 1 < room) {
            lines.push_back(DeviceLine(device, nameWidth, width));
        }
    }
    lines.push_back(std::to_string(loaded) + " loaded, " + std::to_string(notLoaded) + " not loaded, " +
                    std::to_string(waiting) + " waiting");
    return lines;
}

void CFleetOutput::Redraw(const std::vector<CFleetDevice>& devices) {
    if (mode_ != EFleetOutputMode::Terminal) {
        return;
    }
    // Asked at every redraw, so that a resized window is followed; the default size stands in when
    // the terminal gives none.
    const CTerminalSize size = TerminalSize(terminal_).value_or(CTerminalSize{});
    // Must come before LiveLines, which may print finished devices where the old block stood.
    ClearLive();
    const std::vector<std::string> lines = LiveLines(devices, size.columns, size.rows);
    for (const std::string& line : lines) {
        err_ << line << "\n";
    }
    // Must equal the number of lines just printed, as the next ClearLive goes up by it.
    liveShown_ = lines.size();
    err_ << std::flush;
}

// Leaves the last block on the screen for good: with a count of 0 the next ClearLive erases
// nothing.
void CFleetOutput::EndLive() {
    liveShown_ = 0;
}

void CFleetOutput::ClearLive() {
    // The test matters because terminals take a move up by 0 as a move by 1. A block of 3 lines
    // sends the cursor up 3 rows from the empty line beneath it. In the other modes the count is
    // never raised, so no escape sequence gets into their output.
    if (liveShown_ > 0) {
        // Up to the first live line, and everything from there to the end of the screen cleared.
        err_ << "\x1b[" << liveShown_ << "A\r\x1b[J";
        liveShown_ = 0;
    }
}

void CFleetOutput::Summary(const std::vector<CFleetDevice>& devices, const nlohmann::json& summary) {
    if (mode_ == EFleetOutputMode::Json) {
        nlohmann::json event = summary;
        event["event"] = "summary";
        out_ << Line(event) << std::endl;
        return;
    }
    // The least widths of 6 are the lengths of the headings "device" and "result", so a column is
    // never narrower than its heading.
    std::size_t nameWidth = 6;
    std::size_t labelWidth = 0;
    std::size_t resultWidth = 6;
    for (const CFleetDevice& device : devices) {
        nameWidth = std::max(nameWidth, device.name.size());
        labelWidth = std::max(labelWidth, device.label.size());
        resultWidth = std::max(resultWidth, FleetResultName(device.result).size());
    }
    // The label column only for a site whose list gives labels, and never wider than a useful glance.
    labelWidth = labelWidth == 0 ? 0 : std::clamp<std::size_t>(labelWidth, 5, 40);
    // Leaves out the gap along with the text, so header and rows stay aligned when there are no
    // labels.
    const auto labelColumn = [labelWidth](const std::string& text) {
        return labelWidth == 0 ? std::string() : Fit(text, labelWidth) + "  ";
    };
    // The two firmware headings are 15 and 14 characters long, the widths the rows below use for
    // their versions. Changing one means changing the other.
    std::string header = Fit("device", nameWidth) + "  " + labelColumn("label") +
                         "firmware before  firmware after  " + Fit("result", resultWidth) + "  time";
    out_ << header << "\n";
    for (const CFleetDevice& device : devices) {
        // A device that was never started shows "-" instead of a time.
        const bool timed = device.stage == EFleetStage::Finished && device.result != EFleetResult::NotStarted;
        std::string line = Fit(device.name, nameWidth) + "  " + labelColumn(device.label) +
                           Fit(device.versionBefore.value_or("-"), 15) + "  " +
                           Fit(device.versionAfter.value_or("-"), 14) + "  " +
                           Fit(std::string(FleetResultName(device.result)), resultWidth) + "  " +
                           Fit(timed ? ElapsedText(device.time) : "-", 8);
        // The message comes last and uncut, as it has no column to keep. Without one, the padding
        // of the time is stripped below.
        if (!device.message.empty()) {
            line += "  " + device.message;
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out_ << line << "\n";
    }
    const std::size_t count = devices.size();
    const std::string of = " of " + std::to_string(count) + " devices ";
    // A dry run ends with this one line, since counts of loaded or confirmed devices would say
    // nothing about it.
    if (summary.value("check", false)) {
        out_ << summary["answered"].get<int>() << of << "answered (a dry run: nothing was loaded)."
             << std::endl;
        return;
    }
    // The summary must hold these counts as numbers: on a const object operator[] does not check
    // for a missing key, and get throws for another type.
    const int confirmed = summary["confirmed"].get<int>();
    const int loaded = summary["loaded"].get<int>();
    const int current = summary["already_current"].get<int>();
    const std::string alsoCurrent =
        current > 0 ? "; " + std::to_string(current) + " already current (--skip-current)" : std::string();
    // More loaded than confirmed: the confirmation was left out (--no-confirm).
    if (loaded > confirmed) {
        out_ << loaded << of << "delivered, not confirmed (--no-confirm)" << alsoCurrent << "." << std::endl;
    } else {
        out_ << confirmed << of << "loaded and confirmed" << alsoCurrent << "." << std::endl;
    }
    if (const int notStarted = summary["not_started"].get<int>(); notStarted > 0) {
        // The reason may be null or absent, and get would throw on null, so its type is asked
        // first. A reason other than the two named below adds no words.
        const std::string why = summary.value("held_back", nlohmann::json()).is_string()
                                    ? summary["held_back"].get<std::string>()
                                    : std::string();
        // With a report the advice is one command for all of them, its file name passed through
        // ShellWord so that it can be pasted into a shell. Without one there is no file to retry
        // from, so the text points to --report instead.
        out_ << notStarted << (notStarted == 1 ? " device was" : " devices were") << " not started"
             << (why == "canary"         ? ": the canary group was not loaded and confirmed"
                 : why == "max_failures" ? ": the failure threshold (--max-failures) was reached"
                                         : "")
             << (summary["options"].value("report", nlohmann::json()).is_string()
                     ? "; didfw update --retry-from " +
                           ShellWord(summary["options"]["report"].get<std::string>()) +
                           " runs them, and the devices that failed, again"
                     : std::string("; with --report each one's entry gives the command that runs it"))
             << "." << std::endl;
    }
}
