#pragma once

#include "cli/site/fleet_targets.h"
#include "link/device_target.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Where one device of a fleet update stands.
enum class EFleetStage { Waiting, Connecting, Version, Loading, Confirming, Finished };

// How a device's update ended.
enum class EFleetResult {
    None,
    Confirmed,     // loaded, and the restarted device answered the version expected
    Delivered,     // loaded and "CC" delivered; not confirmed, as asked (--no-confirm)
    NotConfirmed,  // loaded and "CC" delivered, but nothing readable came back after the restart
    OtherFirmware, // the restarted device answered another version than the one loaded
    RefusedDowngrade,
    Failed,
    Stopped,              // by a second interrupt before its erase: its firmware is unchanged
    NotStarted,           // an interrupt, a failed canary or the failure threshold came before its turn
    AlreadyCurrent,       // it runs the image's version and was left alone (--skip-current)
    WouldLoad,            // a dry run: an update would load it
    WouldRefuseDowngrade, // a dry run: an update would refuse the downgrade
};

// What is known of one device of a fleet update.
struct CFleetDevice {
    CDeviceTarget target;
    std::string name;
    std::string label;   // from the targets file, empty when none
    std::string logFile; // --log-dir: this device's log, empty when none
    std::string command; // for a device not started: the command that runs it
    EFleetStage stage = EFleetStage::Waiting;
    int percent = -1; // of the load; -1 before the erase
    std::optional<std::string> versionBefore;
    std::optional<std::string> versionAfter; // as the restarted device answered it
    bool erased = false;                     // its erase command has left
    EFleetResult result = EFleetResult::None;
    std::string kind;    // of a failure, as the JSON error events name it ("link", "device", ...)
    std::string message; // why it was not loaded; a dry run's verdict
    std::chrono::steady_clock::duration time{};
    // When its update began (its link was opened) and ended; none for a device never started.
    std::optional<std::chrono::system_clock::time_point> startedAt;
    std::optional<std::chrono::system_clock::time_point> endedAt;
};

// One change of a device, in the order the devices' threads made them.
struct CFleetEvent {
    enum EKind { Stage, Version, Progress, Note, Confirmed, Finished };
    std::size_t device = 0;
    EKind kind = Stage;
    std::string text; // of a note
    int percent = 0;  // of a progress step
    // Of a stage change: the stage entered, which the device may have left by the time the event is shown.
    EFleetStage stage = EFleetStage::Waiting;
};

// The state of every device of a fleet update, shared by the devices' threads, which only record, and
// the thread that reports, which takes the changes and writes. A device's thread never waits for the
// output: a terminal or pipe that is slow to take text cannot hold a load up.
class CFleetBoard {
public:
    explicit CFleetBoard(const std::vector<CSiteTarget>& targets);

    std::size_t Size() const { return size_; }
    CDeviceTarget Target(std::size_t device) const;
    std::string LogFile(std::size_t device) const;
    EFleetResult Result(std::size_t device) const;

    void SetStage(std::size_t device, EFleetStage stage);
    void SetVersion(std::size_t device, std::string version);
    // The version the restarted device answered; a Confirmed event when the result is Confirmed.
    void SetVersionAfter(std::size_t device, std::string version);
    void SetProgress(std::size_t device, int percent);
    void SetErased(std::size_t device);
    // Before the run: where the device's log goes.
    void SetLogFile(std::size_t device, std::string file);
    void AddNote(std::size_t device, std::string text);
    void Finish(std::size_t device, EFleetResult result, std::string kind, std::string message);

    // The progress callback of the loader; the context is a CFleetBoard::CProgressContext.
    struct CProgressContext {
        CFleetBoard* board;
        std::size_t device;
    };
    static void ProgressCallback(void* context, std::int32_t percent);

    // Waits until a change comes, every device has finished or the time passes; returns the changes since
    // the last call.
    std::vector<CFleetEvent> Take(std::chrono::milliseconds wait);

    // A copy of every device as it stands.
    std::vector<CFleetDevice> Devices() const;
    bool AllFinished() const;

private:
    void Push(CFleetEvent event);

    const std::size_t size_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CFleetDevice> devices_;
    std::vector<std::chrono::steady_clock::time_point> started_;
    std::deque<CFleetEvent> events_;
    bool wake_ = false; // a change other than progress is waiting to be taken
    std::size_t finished_ = 0;
};

// What the result says in the summary: "loaded and confirmed", "delivered" (confirmation left out),
// "loaded, not confirmed", "other firmware runs", "refused downgrade", "failed", "stopped", "not started",
// "already current", "would load", "would refuse downgrade".
std::string_view FleetResultName(EFleetResult result);

// The result whose name that is; nothing for a word that names none.
std::optional<EFleetResult> FleetResultNamed(std::string_view name);

// The device holds its image: confirmed, delivered with the confirmation left out as asked, or left alone
// as it runs that version already.
bool FleetResultSucceeded(EFleetResult result);

// A dry run reached the device and read what an update would do.
bool FleetResultAnswered(EFleetResult result);
