#include "cli/fleet_device_job.h"

#include "cli/recovery_command.h"
#include "cli/update_result_text.h"
#include "update/device_update.h"
#include "update/load_signals.h"

#include <exception>
#include <string_view>
#include <utility>

namespace {

// A device's update ends here with its result; the kind names the failure as the JSON error events do.
struct CDeviceEnd {
    EFleetResult result;
    std::string kind;
    std::string message;
};

// A failure's message followed by what the device holds now, as a single update ends. The message goes on
// one line in the summary, so a cause that does not end a sentence (a system's reason) gets its full stop.
std::string WithDeviceState(std::string message, std::string_view state) {
    if (!message.empty() && std::string_view(".:?!").find(message.back()) == std::string_view::npos) {
        message += '.';
    }
    return message + "\n" + std::string(state);
}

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

// Records one device's update on the board, where the reporting thread takes it from.
class CFleetObserver final : public IUpdateObserver {
public:
    CFleetObserver(CFleetBoard& board, std::size_t device) : board_(board), device_(device) {}

    void OnStage(EUpdateStage stage) override { board_.SetStage(device_, StageOf(stage)); }
    void OnNote(std::string_view text) override { board_.AddNote(device_, std::string(text)); }
    void OnDeviceVersion(const FirmwareVersion& version) override {
        board_.SetVersion(device_, FirmwareVersionText(version));
    }
    void OnErased() override { board_.SetErased(device_); }
    void OnProgress(int percent) override { board_.SetProgress(device_, percent); }

private:
    CFleetBoard& board_;
    std::size_t device_;
};

// The first signal lets every device at work finish its update, its confirmation included; the second one
// stops whatever can still be stopped: no device waits any longer for its restarted firmware, as nothing
// is at risk there.
std::optional<std::string> SecondSignalEndsTheConfirmation() {
    return LoadSignals::Count() >= 2 ? LoadSignals::StopReason() : std::nullopt;
}

// Until its erase, a device gives up as soon as the second interrupt has come, so that it keeps its firmware.
std::optional<std::string> SecondSignalStop() {
    if (LoadSignals::Count() < 2) {
        return std::nullopt;
    }
    return "Stopped before its erase by a second " +
           std::string(LoadSignals::SignalName(LoadSignals::First())) + "; its firmware is unchanged.";
}

CDeviceEnd EndOf(const CUpdateResult& result, const CDeviceTarget& target, std::string_view program,
                 std::string_view recoveryCommand) {
    switch (result.outcome) {
    case EUpdateOutcome::Confirmed:
        return {EFleetResult::Confirmed, {}, {}};
    case EUpdateOutcome::Delivered:
        return {EFleetResult::Delivered, {}, {}};
    case EUpdateOutcome::NotConfirmed:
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
    case EUpdateFailure::LinkAddress:
        return {EFleetResult::Failed, kind, result.error};
    case EUpdateFailure::Device:
    case EUpdateFailure::Image:
    case EUpdateFailure::None:
        break;
    }
    return {EFleetResult::Failed, kind,
            WithDeviceState(DeviceFailureText(result, target), result.deviceState)};
}

CDeviceEnd Update(const CFleetImage& image, const CFleetSettings& fleet, CFleetBoard& board,
                  std::size_t device, const CDeviceTarget& target) {
    if (LoadSignals::Count() >= 2) {
        return {EFleetResult::NotStarted, "interrupted", "An interrupt came before its turn."};
    }
    const bool embedded = image.embedded;
    CUpdateImage update;
    update.plan = &image.plan;
    update.embeddedVersion = image.embeddedVersion;
    update.embeddedVersionUnknown = embedded && !image.embeddedVersion;
    update.embeddedVersionText = image.embeddedVersionText;
    update.expectedVersion = embedded ? image.embeddedVersion : fleet.expectVersion;

    CFleetObserver observer(board, device);
    CUpdateSettings settings;
    settings.allowDowngrade = fleet.allowDowngrade;
    settings.confirm = fleet.confirm;
    settings.confirmation.bound = fleet.confirmTimeout;
    // What updates this device alone: to recover it, or to load it again.
    const std::string single =
        SingleUpdateCommand(fleet.program, target, embedded ? "" : image.name, image.imageCheck);
    settings.recoveryCommand = RecoveryCommand(single, embedded, fleet.allowDowngrade);
    settings.stopBeforeErase = SecondSignalStop;
    settings.stopConfirmation = SecondSignalEndsTheConfirmation;
    const CUpdateResult result = CDeviceUpdate(target, update, settings, observer).Run();
    CDeviceEnd end = EndOf(result, target, fleet.program, single);
    if (result.versionAfter) {
        board.SetVersionAfter(device, FirmwareVersionText(*result.versionAfter));
    }
    return end;
}

} // namespace

void UpdateFleetDevice(const CFleetImage& image, const CFleetSettings& settings, CFleetBoard& board,
                       std::size_t device) {
    const CDeviceTarget target = board.Target(device);
    CDeviceEnd end{EFleetResult::Failed, "failure", {}};
    try {
        end = Update(image, settings, board, device, target);
    } catch (const std::exception& error) {
        end = {EFleetResult::Failed, "failure", error.what()};
    }
    board.Finish(device, end.result, std::move(end.kind), std::move(end.message));
}
