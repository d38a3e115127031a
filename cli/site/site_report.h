#pragma once

#include "cli/site/fleet_board.h"
#include "cli/site/fleet_targets.h"
#include "common/exception.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The report of a site run (--report, and the JSON summary event): its layout is documented in
// docs/site-report.md, and "format_version" says which layout a file has. A later didfw reads the reports
// of earlier ones (--retry-from), so a change that a reader of version 1 would misread takes a new
// version number.

inline constexpr std::string_view kSiteReportFormat = "didfw site report";
inline constexpr int kSiteReportVersion = 1;

// What is known of the whole run besides its devices.
struct CSiteRunInfo {
    std::string image;                          // as the messages name it
    std::optional<std::string> imageVersion;    // the embedded image's
    std::optional<std::string> expectedVersion; // what each restarted device must report
    std::chrono::system_clock::time_point started;
    std::chrono::system_clock::time_point finished;
    nlohmann::json options; // the options that shaped the run, by their names without "--"
    std::string heldBack;   // why devices were not started: "canary", "max_failures", "interrupted" or empty
    bool check = false;     // a dry run
    int exitStatus = 0;
};

nlohmann::json SiteReport(const std::vector<CFleetDevice>& devices, const CSiteRunInfo& run);

// A report that --retry-from cannot use: not a file of ours, damaged, or unreadable.
class CReportError : public CException {
public:
    using CException::CException;
};

// The devices of an earlier report whose result was neither "loaded and confirmed" nor "already current",
// in the report's order, with their labels. Throws CReportError, naming the file and what is wrong with it.
std::vector<CSiteTarget> ReadRetryTargets(const std::filesystem::path& report);

// The most a report may hold: far more than the report of the largest site.
inline constexpr std::size_t kMaxReportSize = std::size_t{16} * 1024 * 1024;
