#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

// How long a load still needs, from the time its first percent took: nothing until that means something,
// that is before kTimeLeftFromPercent % and kTimeLeftAfter, as the first moments say little of the rate
// (a first packet's wait, a stall) and an estimate that jumps about is worse than none; nothing at 100 %.
inline constexpr int kTimeLeftFromPercent = 5;
inline constexpr std::chrono::seconds kTimeLeftAfter{3};
std::optional<std::chrono::seconds> EstimatedTimeLeft(std::chrono::milliseconds elapsed, int percent);

// Where didfw tells what happens during a device job: human-readable text on standard error (a bar on a
// terminal, fitted to its width with the time taken and left; one line per 10 % otherwise), or one JSON
// object per event on standard output.
class CEventOutput {
public:
    // quiet: as text, only errors, the result and what evenWhenQuiet notes say (JSON is never quiet).
    CEventOutput(bool json, bool terminal, std::ostream& out, std::ostream& err, bool quiet = false);

    void Start(std::string_view link, std::string_view target, std::string_view image);
    void Note(std::string_view text, bool evenWhenQuiet = false);
    void DeviceVersion(std::string_view version);
    // The version the restarted device answered, as expected (JSON only: the result's text says it).
    void Confirmed(std::string_view version);
    void Progress(int percent);
    void Done(std::string_view text);
    void Error(std::string_view kind, std::string_view message);

    // The progress callback of the loader, with a CEventOutput as its context.
    static void ProgressCallback(void* context, std::int32_t percent);

private:
    void FinishBar();

    bool json_;
    bool terminal_;
    bool quiet_;
    std::ostream& out_;
    std::ostream& err_;
    int lastPercent_ = -1;
    bool barShown_ = false;
    std::optional<std::chrono::steady_clock::time_point> started_; // the first progress step
};

// The error event of --json, as CEventOutput writes it, on its own line.
void WriteErrorEvent(std::ostream& out, std::string_view kind, std::string_view message);

// A failure before any device is reached: "didfw: MESSAGE" on standard error and, with json, the error
// event on standard output as well, so that a reader of the events always learns why they ended.
void ReportEarlyError(std::ostream& out, std::ostream& err, bool json, std::string_view kind,
                      std::string_view message);
