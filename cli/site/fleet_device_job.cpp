/*
 * Runs one fleet device's update on the calling thread and turns whatever happens into one result
 * on the board. UpdateFleetDevice opens the log and calls Update, which fills in the settings,
 * runs CDeviceUpdate with an observer that passes the steps to the board and the log, and lets
 * EndOf translate the outcome. The image and the settings are read and not changed, so several
 * devices can share them. The interrupt count in LoadSignals is shared as well and is asked again
 * at each point where a device may still stop. The result goes to the log first and to the board
 * last.
 */
#include "cli/site/fleet_device_job.h"

#include "cli/recovery_command.h"
#include "cli/site/device_log.h"
#include "cli/trace_link.h"
#include "cli/update_result_text.h"
#include "common/utf8_path.h"
#include "update/device_state.h"
#include "update/device_update.h"
#include "update/load_signals.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

namespace {

// A device's update ends here with its result; the kind names the failure as the JSON error events do.
struct CDeviceEnd {
    // Has no default of its own, so every end built here names its result first.
    EFleetResult result;
    std::string kind;
    std::string message;
};

// A failure's message followed by what the device holds now, as a single update ends. The message goes on
// one line in the summary, so a cause that does not end a sentence (a system's reason) gets its full stop.
std::string WithDeviceState(std::string message, std::string_view state) {
    // "timed out" becomes "timed out." and then the state on a new line, while a message ending in
    // a colon stays as it is. The empty test comes first because back() needs at least one
    // character.
    if (!message.empty() && std::string_view(".:?!").find(message.back()) == std::string_view::npos) {
        message += '.';
    }
    return message + "\n" + std::string(state);
}

// The switch has no default, so a compiler can point out a stage added later. Confirming leaves
// the switch and shares the return below it.
EFleetStage StageOf(EUpdateStage stage) {
    switch (stage) {
    case EUpdateStage::Connecting:
        return EFleetStage::Connecting;
    case EUpdateStage::Version:
        return EFleetStage::Version;
    case EUpdateStage::Loading:
        return EFleetStage::Loading;
    case EUpdateStage::Confirming:
        break;
    }
    return EFleetStage::Confirming;
}

// The device's log, when there is one; a log that cannot be opened leaves the update as it is.
std::unique_ptr<CDeviceLog> OpenLog(const CFleetSettings& settings, const std::string& file) {
    // A null log is a normal case from here on: the observer and LogEnd both test for it before
    // they write.
    if (settings.logFolder.empty() || file.empty()) {
        return nullptr;
    }
    try {
        return std::make_unique<CDeviceLog>(settings.logFolder / PathFromUtf8(file));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Records one device's update on the board, where the reporting thread takes it from, and in its log.
class CFleetObserver final : public IUpdateObserver {
public:
    // Keeps references to the board and the target and a plain pointer to the log, so all three
    // must outlive the observer. The log may be null.
    CFleetObserver(CFleetBoard& board, std::size_t device, const CDeviceTarget& target,
                   std::chrono::milliseconds confirmationBound, CDeviceLog* log)
        : board_(board), device_(device), target_(target), confirmationBound_(confirmationBound), log_(log) {}

    void OnStage(EUpdateStage stage) override {
        board_.SetStage(device_, StageOf(stage));
        switch (stage) {
        case EUpdateStage::Connecting:
            Log(OpeningLinkText(target_));
            break;
        case EUpdateStage::Version:
            Log("Asking the device its version.");
            break;
        case EUpdateStage::Loading:
            Log("Loading.");
            break;
        case EUpdateStage::Confirming:
            Log(ConfirmingText(confirmationBound_));
            break;
        }
    }
    void OnNote(std::string_view text) override {
        Log(text);
        board_.AddNote(device_, std::string(text));
    }
    void OnDeviceVersion(const FirmwareVersion& version) override {
        Log("The device runs firmware " + FirmwareVersionText(version) + ".");
        board_.SetVersion(device_, FirmwareVersionText(version));
    }
    // The erased mark on the board also changes what the live line says of the loading stage, from
    // "starting" to "loading".
    void OnErased() override {
        Log("The erase command leaves: from now on only a finished load gives the device firmware.");
        board_.SetErased(device_);
    }
    void OnProgress(int percent) override {
        // A line per tenth, as without a terminal: the bytes themselves are in the trace.
        if (percent / 10 != lastTenth_) {
            // lastTenth_ starts at -1, so 0 % is logged too. After it 4 and 9 are still tenth 0
            // and add nothing, 10 gives the next line. The board gets every percentage.
            lastTenth_ = percent / 10;
            Log("Progress: " + std::to_string(percent) + " %");
        }
        board_.SetProgress(device_, percent);
    }
    // Goes to the log alone; without a log the signal leaves no trace through this observer.
    void OnHeldSignal(std::string_view signalName) override {
        Log(std::string(signalName) + " received during the load; the load goes on.");
    }
    // Writes only the log. The board learns the new version in Update, from the result's
    // versionAfter once the run has returned.
    void OnConfirmed(const FirmwareVersion& version) override {
        Log("The restarted device reports firmware " + FirmwareVersionText(version) + ".");
    }
    // Without a log the link's own callbacks go back untouched. With one, the trace stands between
    // the update and the link and writes its lines to the log.
    CLinkCallbacks TapLink(const CLinkCallbacks& link) override {
        if (log_ == nullptr) {
            return link;
        }
        trace_.emplace(link.read, link.readContext, link.write, link.writeContext,
                       [this](std::string_view line) { log_->Line(line); });
        // Both contexts point at trace_ inside this observer, and its line callback holds this.
        // The callbacks are good only while the observer lives and stays where it is.
        return {CTraceLink::Read, &*trace_, CTraceLink::Write, &*trace_};
    }

private:
    void Log(std::string_view text) {
        if (log_ != nullptr) {
            log_->Line(text);
        }
    }

    CFleetBoard& board_;
    std::size_t device_;
    const CDeviceTarget& target_;
    std::chrono::milliseconds confirmationBound_;
    CDeviceLog* log_;
    std::optional<CTraceLink> trace_;
    int lastTenth_ = -1;
};

// The first signal lets every device at work finish its update, its confirmation included; the second one
// stops whatever can still be stopped: no device waits any longer for its restarted firmware, as nothing
// is at risk there.
std::optional<std::string> SecondSignalEndsTheConfirmation() {
    // A count of 1 gives nothing, so waiting goes on after the first signal; from 2 on the stop
    // reason is handed over.
    return LoadSignals::Count() >= 2 ? LoadSignals::StopReason() : std::nullopt;
}

// Until its erase, a device gives up as soon as the second interrupt has come, so that it keeps its firmware.
std::optional<std::string> SecondSignalStop() {
    // Nothing returned means go on. The text returned later becomes the reason for the stop, and
    // it may promise unchanged firmware because this is asked only before the erase.
    if (LoadSignals::Count() < 2) {
        return std::nullopt;
    }
    return "Stopped before its erase by a second " +
           std::string(LoadSignals::SignalName(LoadSignals::First())) + "; its firmware is unchanged.";
}

// The first switch settles every outcome but Failed, which the second one splits by the kind of
// failure. Ends without an error leave the kind empty; the others take it from ErrorKind.
CDeviceEnd EndOf(const CUpdateResult& result, const CDeviceTarget& target, const CFleetImage& image,
                 const CUpdateImage& update, const CFleetSettings& fleet, std::string_view recoveryCommand) {
    const std::string_view program = fleet.program;
    switch (result.outcome) {
    case EUpdateOutcome::Confirmed:
        return {EFleetResult::Confirmed, {}, {}};
    case EUpdateOutcome::Delivered:
        return {EFleetResult::Delivered, {}, {}};
    case EUpdateOutcome::AlreadyCurrent:
        return {EFleetResult::AlreadyCurrent, {}, AlreadyCurrentText(result, fleet.check)};
    case EUpdateOutcome::Checked:
        // Only the verdict RefuseDowngrade makes a dry run end as a refusal; every other verdict
        // counts as a device that would load.
        return {result.verdict == EUpdateVerdict::RefuseDowngrade ? EFleetResult::WouldRefuseDowngrade
                                                                  : EFleetResult::WouldLoad,
                {},
                VerdictText(result, image.name, update.expectedVersion)};
    case EUpdateOutcome::NotConfirmed:
        // Two parts on separate lines: what went wrong, then the next step, built with the command
        // that updates this device alone.
        return {EFleetResult::NotConfirmed, std::string(ErrorKind(result)),
                result.error + "\n" + NextStepText(result, program, target, recoveryCommand)};
    case EUpdateOutcome::OtherFirmware:
        return {EFleetResult::OtherFirmware, std::string(ErrorKind(result)),
                result.error + "\n" + NextStepText(result, program, target, recoveryCommand)};
    case EUpdateOutcome::RefusedDowngrade:
        return {EFleetResult::RefusedDowngrade, std::string(ErrorKind(result)), result.error};
    case EUpdateOutcome::Stopped:
        return {EFleetResult::Stopped, std::string(ErrorKind(result)), result.error};
    case EUpdateOutcome::Failed:
        break;
    }
    const std::string kind(ErrorKind(result));
    switch (result.failure) {
    case EUpdateFailure::Link:
        return {EFleetResult::Failed, kind,
                LinkFailureText(target, result.error) + "\n" + result.deviceState};
    // Here the error stands alone, with neither the link failure's wording nor a device state
    // after it.
    case EUpdateFailure::LinkAddress:
        return {EFleetResult::Failed, kind, result.error};
    // These three share the general failure text below, which always adds what the device holds
    // now.
    case EUpdateFailure::Device:
    case EUpdateFailure::Image:
    case EUpdateFailure::None:
        break;
    }
    return {EFleetResult::Failed, kind,
            WithDeviceState(DeviceFailureText(result, target), result.deviceState)};
}

CDeviceEnd Update(const CFleetImage& image, const CFleetSettings& fleet, CFleetBoard& board,
                  std::size_t device, const CDeviceTarget& target, CDeviceLog* log) {
    // Asked before a link is opened or the observer exists, so the device is untouched and counts
    // as not started. One interrupt alone does not keep a device from its turn here.
    if (LoadSignals::Count() >= 2) {
        return {EFleetResult::NotStarted, "interrupted", "An interrupt came before its turn."};
    }
    const bool embedded = image.embedded;
    CUpdateImage update;
    // Points into the shared image instead of copying the plan, so the image must stay alive and
    // unchanged until Run returns.
    update.plan = &image.plan;
    update.embeddedVersion = image.embeddedVersion;
    // True only for an embedded image whose version is missing or unreadable. An image file leaves
    // it false, as it has no embedded version to miss.
    update.embeddedVersionUnknown = embedded && !image.embeddedVersion;
    update.embeddedVersionText = image.embeddedVersionText;
    // An embedded image is held to its own version, an image file to the one the settings ask for.
    // Either may be empty, and then no particular version is expected.
    update.expectedVersion = embedded ? image.embeddedVersion : fleet.expectVersion;

    CFleetObserver observer(board, device, target, fleet.confirmTimeout, log);
    CUpdateSettings settings;
    settings.allowDowngrade = fleet.allowDowngrade;
    settings.skipCurrent = fleet.skipCurrent;
    settings.checkOnly = fleet.check;
    settings.confirm = fleet.confirm;
    settings.confirmation.bound = fleet.confirmTimeout;
    // What updates this device alone: to recover it, or to load it again.
    const std::string single =
        SingleUpdateCommand(fleet.program, target, embedded ? "" : image.name, image.imageCheck);
    settings.recoveryCommand = RecoveryCommand(single, embedded, fleet.allowDowngrade);
    // The two checks cover the time before the erase and the wait after the restart. No stop is
    // set for the load in between.
    settings.stopBeforeErase = SecondSignalStop;
    settings.stopConfirmation = SecondSignalEndsTheConfirmation;
    const CUpdateResult result = CDeviceUpdate(target, update, settings, observer).Run();
    CDeviceEnd end = EndOf(result, target, image, update, fleet, single);
    // Set before the caller reports the finish, so that whoever shows the finished device finds
    // its new version already on the board.
    if (result.versionAfter) {
        board.SetVersionAfter(device, FirmwareVersionText(*result.versionAfter));
    }
    return end;
}

// Gives "Result: NAME." without a message and "Result: NAME. MESSAGE" with one.
void LogEnd(CDeviceLog* log, const CDeviceEnd& end) {
    if (log != nullptr) {
        log->Line("Result: " + std::string(FleetResultName(end.result)) +
                  (end.message.empty() ? "." : ". " + end.message));
    }
}

} // namespace

// Starts from the same command that Update builds for recovery and adds this run's options. They
// are shell words already, so they are appended after a space without further quoting.
std::string DeviceCommand(const CFleetImage& image, const CFleetSettings& settings,
                          const CDeviceTarget& target) {
    std::string command =
        SingleUpdateCommand(settings.program, target, image.embedded ? "" : image.name, image.imageCheck);
    if (!settings.deviceOptions.empty()) {
        command += " " + settings.deviceOptions;
    }
    return command;
}

void UpdateFleetDevice(const CFleetImage& image, const CFleetSettings& settings, CFleetBoard& board,
                       std::size_t device) {
    // A local object for the whole update, as the observer keeps a reference to it.
    const CDeviceTarget target = board.Target(device);
    const std::unique_ptr<CDeviceLog> log = OpenLog(settings, board.LogFile(device));
    if (log) {
        log->Line("Update of " + target.Describe() + " with " + image.name +
                  (settings.check ? " (a dry run, --check)." : "."));
    }
    // Starts as a failure so that end holds a complete result before Update replaces it.
    CDeviceEnd end{EFleetResult::Failed, "failure", {}};
    try {
        end = Update(image, settings, board, device, target, log.get());
    } catch (const std::exception& error) {
        // An exception ends this device alone: it becomes an ordinary failed result, and the
        // thread can go on to another device.
        end = {EFleetResult::Failed, "failure", error.what()};
    }
    // The log comes before Finish because Finish is given the kind and message by move, which
    // leaves nothing dependable here to log.
    LogEnd(log.get(), end);
    board.Finish(device, end.result, std::move(end.kind), std::move(end.message));
}

void LeaveFleetDeviceUnstarted(const CFleetSettings& settings, CFleetBoard& board, std::size_t device,
                               std::string kind, std::string message) {
    const CDeviceEnd end{EFleetResult::NotStarted, std::move(kind), std::move(message)};
    // The log lives until the end of this statement, long enough for its one line. The end is
    // const, so Finish below gets copies of the strings.
    LogEnd(OpenLog(settings, board.LogFile(device)).get(), end);
    board.Finish(device, end.result, end.kind, end.message);
}
