/*
 * Turns the devices of a site run into one JSON document and reads such a document back into the
 * targets of a further run. SiteReport tallies the results while it builds the device list, then
 * puts the totals beside the facts of the run. ReadRetryTargets checks the outer layout first and
 * then each device entry, and gives up on the whole file at the first entry it cannot use. The two
 * halves depend on each other: the keys, result names and link names written by the first are
 * those the second looks up.
 */
#include "cli/site/site_report.h"

#include "cli/time_text.h"
#include "common/small_input.h"
#include "common/utf8_path.h"
#include "link/link_kinds.h"

#include <cmath>

namespace {

// An unknown value keeps its key with a null, so a reader can tell it from a text that is empty.
nlohmann::json OrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Device times carry milliseconds, unlike the start and finish of the whole run, which SiteReport
// writes in whole seconds.
nlohmann::json TimeOrNull(const std::optional<std::chrono::system_clock::time_point>& time) {
    return time ? nlohmann::json(UtcTimeText(*time, true)) : nlohmann::json(nullptr);
}

// Rounds to one decimal by way of whole tenths: 12.34 becomes 123.4, then 123, then 12.3.
double Tenths(double seconds) {
    return std::round(seconds * 10) / 10;
}

} // namespace

nlohmann::json SiteReport(const std::vector<CFleetDevice>& devices, const CSiteRunInfo& run) {
    // Created as an array so that a run without devices still writes [], which ReadRetryTargets
    // accepts; a default json value would be null and be refused there as damage.
    nlohmann::json list = nlohmann::json::array();
    int loaded = 0;
    int confirmed = 0;
    int current = 0;
    int failed = 0;
    int notStarted = 0;
    int answered = 0;
    for (const CFleetDevice& device : devices) {
        const EFleetResult result = device.result;
        // The tallies overlap: a confirmed device counts as loaded too, while one that was
        // delivered without a confirmation counts as loaded only. They therefore do not add up to
        // the number of devices.
        loaded += result == EFleetResult::Confirmed || result == EFleetResult::Delivered ? 1 : 0;
        confirmed += result == EFleetResult::Confirmed ? 1 : 0;
        current += result == EFleetResult::AlreadyCurrent ? 1 : 0;
        // A device that took the image but did not confirm it, or came back with other firmware,
        // is a failure here and is not among the loaded.
        failed += result == EFleetResult::Failed || result == EFleetResult::NotConfirmed ||
                          result == EFleetResult::OtherFirmware
                      ? 1
                      : 0;
        notStarted += result == EFleetResult::NotStarted ? 1 : 0;
        answered += FleetResultAnswered(result) ? 1 : 0;
        // The name and the link kind must stay texts from which ReadRetryTargets can build the
        // target again. The braces make one JSON object, as each inner pair begins with a string.
        list.push_back(
            {{"device", device.name},
             {"link", device.target.kind},
             {"label", device.label},
             {"firmware_before", OrNull(device.versionBefore)},
             {"firmware_after", OrNull(device.versionAfter)},
             {"result", FleetResultName(result)},
             {"kind", device.kind},
             {"message", device.message},
             {"started", TimeOrNull(device.startedAt)},
             {"finished", TimeOrNull(device.endedAt)},
             {"seconds", Tenths(std::chrono::duration<double>(device.time).count())},
             {"log", device.logFile.empty() ? nlohmann::json(nullptr) : nlohmann::json(device.logFile)},
             {"command", device.command.empty() ? nlohmann::json(nullptr) : nlohmann::json(device.command)}});
    }
    // The base for "not_loaded", which is what remains after the loaded and the current: of 10
    // devices with 6 loaded and 1 current, 3 are not loaded, whether they failed or were not
    // started.
    const int count = static_cast<int>(devices.size());
    return {{"format", kSiteReportFormat},
            {"format_version", kSiteReportVersion},
            {"started", UtcTimeText(run.started)},
            {"finished", UtcTimeText(run.finished)},
            {"seconds", Tenths(std::chrono::duration<double>(run.finished - run.started).count())},
            {"image", run.image},
            {"image_version", OrNull(run.imageVersion)},
            {"expected_version", OrNull(run.expectedVersion)},
            {"check", run.check},
            {"options", run.options},
            {"held_back", run.heldBack.empty() ? nlohmann::json(nullptr) : nlohmann::json(run.heldBack)},
            {"devices", list},
            {"loaded", loaded},
            {"confirmed", confirmed},
            {"already_current", current},
            {"failed", failed},
            {"not_started", notStarted},
            {"not_loaded", count - loaded - current},
            {"answered", answered},
            {"exit_status", run.exitStatus}};
}

std::vector<CSiteTarget> ReadRetryTargets(const std::filesystem::path& report) {
    const std::string name = Utf8FromPath(report);
    std::string content;
    // The reader's own error is turned into a CReportError, so a caller handles an unreadable file
    // like a damaged one.
    try {
        content = ReadSmallInput(report, "The report", kMaxReportSize);
    } catch (const CInputFileError& error) {
        throw CReportError(error.what());
    }
    const std::string refused = "The report " + name + " cannot be retried from: ";
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(content);
    } catch (const nlohmann::json::parse_error& error) {
        // A report cut short (a full disk, a copy that broke off) begins as one and breaks off.
        const auto first = content.find_first_not_of(" \t\r\n");
        // An empty or blank file has no first character and is reported as not JSON, not as a
        // damaged report.
        const bool begunAsOne = first != std::string::npos && content[first] == '{';
        throw CReportError(refused +
                           (begunAsOne ? "it is damaged: its JSON breaks off or is broken ("
                                       : "it is not JSON, so no didfw site report (") +
                           error.what() + "). Give the report a site run wrote with --report.");
    }
    // The object test has to come first, as value() throws on any other kind of JSON. A missing
    // "format" yields null, which does not equal the expected text.
    if (!root.is_object() || root.value("format", nlohmann::json()) != kSiteReportFormat) {
        throw CReportError(refused + "it is no didfw site report (it lacks \"format\": \"" +
                           std::string(kSiteReportFormat) +
                           "\"). Give the report a site run wrote with --report.");
    }
    // A missing version becomes null and fails the integer test below, as do a text and a fraction
    // such as 1.0.
    const nlohmann::json version = root.value("format_version", nlohmann::json());
    if (!version.is_number_integer() || version.get<int>() < 1) {
        throw CReportError(refused + "its \"format_version\" is not a layout number.");
    }
    // Tested before the devices are looked at, so that a newer layout is named as such and not
    // mistaken for damage.
    if (version.get<int>() > kSiteReportVersion) {
        throw CReportError(refused + "it was written by a newer didfw (layout " +
                           std::to_string(version.get<int>()) + "; this didfw reads layout " +
                           std::to_string(kSiteReportVersion) + ").");
    }
    const nlohmann::json devices = root.value("devices", nlohmann::json());
    if (!devices.is_array()) {
        throw CReportError(refused + "it is damaged: it has no list of \"devices\".");
    }
    std::vector<CSiteTarget> targets;
    std::size_t index = 0;
    for (const nlohmann::json& entry : devices) {
        // Counted from 1 and for skipped entries as well, so the number in a message is the
        // entry's position in the file.
        ++index;
        const std::string where = refused + "it is damaged: device entry " + std::to_string(index);
        // Fetches a required text of the entry. An entry that is no object, a missing field and a
        // field of another type all end the reading with the same kind of message.
        const auto text = [&](const char* field) {
            if (!entry.is_object() || !entry.contains(field) || !entry.at(field).is_string()) {
                throw CReportError(where + " has no \"" + field + "\" text.");
            }
            return entry.at(field).get<std::string>();
        };
        const std::string device = text("device");
        const std::string link = text("link");
        const std::string result = text("result");
        // Looked up before the skip below, so an unknown result refuses the report instead of
        // quietly retrying or dropping its device.
        const std::optional<EFleetResult> known = FleetResultNamed(result);
        if (!known) {
            throw CReportError(where + " has the result '" + result + "', which no didfw writes.");
        }
        // Every other known result is retried, including a delivery without confirmation, although
        // SiteReport counts that one as loaded.
        if (*known == EFleetResult::Confirmed || *known == EFleetResult::AlreadyCurrent) {
            continue;
        }
        CSiteTarget target;
        // Only the target's own error is translated below; the CReportError thrown for an unknown
        // link passes through with its message unchanged.
        try {
            const SLinkKind* kind = FindLinkKind(link);
            if (kind == nullptr) {
                throw CReportError(where + " has the link '" + link + "'; didfw writes " +
                                   JoinLinkKinds([](const SLinkKind& each) {
                                       return "\"" + std::string(each.name) + "\"";
                                   }) +
                                   ".");
            }
            target.target = kind->target(device, kDefaultTcpPort);
        } catch (const CTargetError& error) {
            throw CReportError(where + " names no device: " + error.what());
        }
        // The label is optional: when it is missing or no text, the target keeps its default one
        // and the entry still counts.
        if (entry.contains("label") && entry.at("label").is_string()) {
            target.label = entry.at("label").get<std::string>();
        }
        targets.push_back(std::move(target));
    }
    // Empty when every device was confirmed or current. Entries are not compared with each other,
    // so a device listed twice comes back twice.
    return targets;
}
