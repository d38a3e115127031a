// The update run: from a click on one of the two update buttons to the end message.

#include "app/logic/beside_the_window.h"
#include "app/logic/exit_status.h"
#include "app/logic/updater_logic.h"
#include "app/logic/updater_view.h"
#include "common/exception.h"
#include "common/firmware_version.h"
#include "common/update_messages.h"
#include "common/utf8_path.h"
#include "link/device_target.h"
#include "link/ipv4_address.h"
#include "link/link_kinds.h"
#include "loader/image_file.h"
#include "loader/image_plan.h"
#include "update/device_state.h"
#include "update/device_update.h"
#include "update/load_signals.h"

#include <cstdio>
#include <optional>
#include <sstream>

namespace {

using namespace UpdateMessages;

// Marks the window as running an update for as long as it lives, whichever way the run ends.
class CRunInProgress {
public:
    explicit CRunInProgress(bool& flag) : flag_(flag) { flag_ = true; }
    ~CRunInProgress() { flag_ = false; }
    CRunInProgress(const CRunInProgress&) = delete;
    CRunInProgress& operator=(const CRunInProgress&) = delete;

private:
    bool& flag_;
};

// Keeps the window's run buttons disabled during the load; they come back on every way out of it, so an
// unexpected error cannot leave the window without its Quit button.
class CButtonsDisabled {
public:
    explicit CButtonsDisabled(IUpdaterView& view) : view_(view) { view_.SetRunButtonsEnabled(false); }
    ~CButtonsDisabled() { view_.SetRunButtonsEnabled(true); }
    CButtonsDisabled(const CButtonsDisabled&) = delete;
    CButtonsDisabled& operator=(const CButtonsDisabled&) = delete;

private:
    IUpdaterView& view_;
};

// The message of a failed run, with what a silent device may mean.
std::string FailureText(const CUpdateResult& result, const CDeviceTarget& target) {
    if (result.failure == EUpdateFailure::Link) {
        return result.error + std::string(target.OpenFailedHint());
    }
    if (!result.unheardFor) {
        return result.error;
    }
    std::string text = result.error + "\n\n" + SilenceText(target, *result.unheardFor);
    if (const SLinkKind* kind = target.LinkKind()) {
        text += "\n" + std::string(kind->windowFinder);
    }
    return text;
}

// The exit status of an unattended run that ended so.
int RunExitStatus(const CUpdateResult& result) {
    switch (result.outcome) {
    case EUpdateOutcome::Confirmed:
    case EUpdateOutcome::Delivered:
        return ExitSuccess;
    case EUpdateOutcome::NotConfirmed:
        return ExitNotConfirmed;
    case EUpdateOutcome::OtherFirmware:
        return ExitOtherFirmware;
    default:
        return ExitUpdateFailed;
    }
}

} // namespace

// What the window shows of the update of its device while it runs. The update runs beside the window
// (CBesideTheWindow): everything here that touches the window is handed to the window's thread.
class CUpdaterLogic::CRunObserver final : public IUpdateObserver {
public:
    CRunObserver(CUpdaterLogic& logic, CBesideTheWindow& window, const CDeviceTarget& target)
        : logic_(logic), window_(window), device_(target.Describe()), opening_(OpeningLinkText(target)) {}

    void OnStage(EUpdateStage stage) override {
        switch (stage) {
        case EUpdateStage::Connecting:
            Show(opening_);
            break;
        case EUpdateStage::Version:
            Show("Asking " + device_ + " for its version\u2026");
            break;
        case EUpdateStage::Loading:
            window_.Post([this] {
                Show("Loading " + device_ + (before_.empty() ? std::string() : " (it runs " + before_ + ")"));
            });
            break;
        case EUpdateStage::Confirming:
            // Delivered: a signal from now on ends the program as a load that is not confirmed.
            LoadSignals::SetStatusAfterLoad(ExitNotConfirmed);
            Show("Waiting for " + device_ + " to restart\u2026");
            break;
        }
    }
    void OnDeviceVersion(const FirmwareVersion& version) override {
        const std::string text = ::FirmwareVersionText(version);
        window_.Post([this, text] {
            before_ = text;
            versionText_ = "Device firmware: " + text;
            logic_.view_.SetDeviceVersionText(versionText_);
        });
    }
    void OnProgress(int percent) override {
        window_.Post([this, percent] { UpdateProgress(&logic_, percent); });
    }
    void OnHeldSignal(std::string_view signalName) override { ReportHeldSignal(signalName); }
    EDowngradeAnswer AskDowngrade(const CDowngradeQuestion& question) override {
        bool load = false;
        window_.Call([this, &question, &load] { load = logic_.CheckFirmwareDowngrade(question); });
        return load ? EDowngradeAnswer::Load : EDowngradeAnswer::Refuse;
    }
    void OnConfirmed(const FirmwareVersion& version) override {
        const std::string text = "Device firmware: " + ::FirmwareVersionText(version) + " (confirmed)";
        window_.Post([this, text] {
            versionText_ = text;
            logic_.view_.SetDeviceVersionText(text);
        });
    }

    // What the device's place shows once the run has ended: the firmware last known, not what the run was
    // doing. Called on the window's thread after the run.
    const std::string& VersionText() const { return versionText_; }

private:
    void Show(std::string text) {
        window_.Post([this, text = std::move(text)] { logic_.view_.SetDeviceVersionText(text); });
    }

    CUpdaterLogic& logic_;
    CBesideTheWindow& window_;
    std::string device_;
    std::string opening_;
    // Touched on the window's thread only.
    std::string before_;
    std::string versionText_;
};

bool CUpdaterLogic::btnUpdateUniversalClick(EUpdateButton sender) {
    const CRunInProgress running(runInProgress_);
    lastRunStatus_ = ExitUpdateFailed;
    signalDuringLoad_ = 0;
    // A new run: until its erase, a signal ends the program as while no device is being loaded.
    LoadSignals::EndAfterLoad();
    LoadSignals::SetStatusAfterLoad(ExitUpdateFailed);
    // The COM button updates the device on the chosen serial port, the other one the device at the address.
    const bool comRun = sender == EUpdateButton::COM;

    // An address or port that cannot be meant is said before any question, rather than asked about.
    if (!comRun && !CheckAddressAndPort()) {
        return false;
    }

    const CDeviceTarget target = comRun ? CDeviceTarget::Serial(SerialPortName())
                                        : CDeviceTarget::Tcp(view_.IPAddressText(), view_.PortText());

    if (const std::string_view preparation = target.Preparation();
        !preparation.empty() && !view_.AskYesNo(EPromptKind::Information, std::string(preparation), {})) {
        return false;
    }
    if (showWarnings && !view_.AskYesNo(EPromptKind::Warning, std::string(kDamageWarning), {})) {
        return false;
    }

    std::unique_ptr<std::istream> image;
    if (!OpenFirmwareSource(image)) {
        return false;
    }
    // Read and checked whole before the link opens: a bad image never reaches the device.
    CImagePlan plan;
    if (!ReadFirmwarePlan(*image, plan)) {
        return false;
    }
    image.reset();

    // Only the embedded image has a version to compare; an image file is loaded whatever the device runs,
    // and confirmed by any version the restarted device answers whole.
    CUpdateImage update;
    update.plan = &plan;
    if (view_.UseBuiltinChecked()) {
        // An embedded version text that is no version may stand for any version, an older one too.
        if (embeddedVersionKnown_) {
            update.embeddedVersion = FirmwareVersion{firmwareMajor, firmwareMinor, firmwareBuild};
        } else {
            update.embeddedVersionUnknown = true;
            update.embeddedVersionText = embeddedFirmware_.versionText;
        }
        update.expectedVersion = update.embeddedVersion;
    }
    CUpdateSettings settings;
    settings.confirm = confirmAfterLoad_;
    settings.confirmation = confirmationTiming;
    // Signals are held only while the load runs; after it, one ends the program at once with the status
    // the run has earned so far, message box or not.
    settings.afterLoad = LoadSignals::EAfterLoad::EndWithStatus;
    settings.stopConfirmation = LoadSignals::StopReason;
    view_.SetDeviceVersionText({});

    // The link's waits (10 s for a device that says nothing, the connection's, the restart's) run beside
    // the window, which keeps painting and shows what the run is doing; its run buttons stay disabled from
    // the first wait on, as its events are handled meanwhile.
    CUpdateResult result;
    {
        const CButtonsDisabled buttons(view_);
        CBesideTheWindow window([this] { view_.ProcessPendingEvents(); });
        CRunObserver observer(*this, window, target);
        window.Run([&] { result = CDeviceUpdate(target, update, settings, observer).Run(); });
        if (result.outcome == EUpdateOutcome::OtherFirmware && result.versionAfter) {
            view_.SetDeviceVersionText("Device firmware: " + ::FirmwareVersionText(*result.versionAfter) +
                                       " (not the new one)");
        } else if (result.outcome == EUpdateOutcome::NotConfirmed) {
            view_.SetDeviceVersionText("Device firmware: not confirmed");
        } else {
            view_.SetDeviceVersionText(observer.VersionText());
        }
    }
    lastRunStatus_ = RunExitStatus(result);
    LoadSignals::SetStatusAfterLoad(lastRunStatus_);
    if (result.erased && LoadSignals::Count() > 0) {
        signalDuringLoad_ = LoadSignals::First();
    }
    ShowResult(result, target);
    return result.Succeeded();
}

void CUpdaterLogic::ShowResult(const CUpdateResult& result, const CDeviceTarget& target) {
    std::string text;
    switch (result.outcome) {
    case EUpdateOutcome::Confirmed:
    case EUpdateOutcome::Delivered:
        if (quitWhenDone) {
            return;
        }
        text = LoadCompleteText(result.outcome == EUpdateOutcome::Confirmed && result.versionAfter
                                    ? ConfirmedText(*result.versionAfter)
                                    : std::string(kNotConfirmedByChoice));
        break;
    case EUpdateOutcome::NotConfirmed:
        text = result.error + "\n\nThe device may need to be switched off and on to start the new firmware.";
        break;
    case EUpdateOutcome::OtherFirmware:
        text = result.error + "\n\nSwitch the device off and on; if it still runs " +
               ::FirmwareVersionText(result.versionAfter.value_or(FirmwareVersion{})) + ", update it again.";
        break;
    case EUpdateOutcome::RefusedDowngrade:
    case EUpdateOutcome::Stopped:
    // The window always loads: it neither leaves a current device alone nor makes a dry run.
    case EUpdateOutcome::AlreadyCurrent:
    case EUpdateOutcome::Checked:
        return;
    case EUpdateOutcome::Failed:
        text = FailureText(result, target);
        break;
    }
    // A signal during the load ends the program now that the load is over: the script that sent it reads
    // the outcome on standard error and in the exit status, and nobody is kept waiting at a message box.
    if (signalDuringLoad_ != 0) {
        std::fprintf(stderr, "didfwupdate: %s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    ShowMessage(text);
}

bool CUpdaterLogic::CheckAddressAndPort() {
    std::string problems;
    const std::string address = view_.IPAddressText();
    if (!IsIPv4AddressText(address)) {
        problems += "The IP address \"" + address +
                    "\" is not an IPv4 address: four numbers from 0 to 255 separated by dots, such as "
                    "192.168.1.50.";
    } else if (const auto reason = NoDeviceAddressReason(address)) {
        problems += "The IP address \"" + address + "\" is no device's address: " + std::string(*reason) +
                    ". Enter the interface's own address, or use Discover to find it.";
    }
    const std::string port = view_.PortText();
    if (!IsTcpPortText(port)) {
        problems += std::string(problems.empty() ? "" : "\n") + "The port \"" + port +
                    "\" is not a TCP port: a number from 1 to 65535.";
    }
    if (problems.empty()) {
        return true;
    }
    ShowMessage(problems);
    return false;
}

bool CUpdaterLogic::OpenFirmwareSource(std::unique_ptr<std::istream>& image) {
    if (view_.UseBuiltinChecked()) {
        // Read and decrypted once at start-up, from the program that runs.
        if (!embeddedFirmware_.image) {
            ShowMessage("Unable to open firmware resource.");
            return false;
        }
        image = std::make_unique<std::istringstream>(*embeddedFirmware_.image, std::ios::binary);
        return true;
    }

    if (fileName_.empty()) {
        ShowMessage("No file was chosen");
        return false;
    }
    // A folder opens as a stream on Linux but cannot be read: it is no image file either. A pipe is read
    // whole here, as the load reads the image twice.
    try {
        image = OpenImageFile(PathFromUtf8(fileName_));
    } catch (const CImageFileError& error) {
        ShowMessage(error.Message());
        return false;
    }
    return true;
}

bool CUpdaterLogic::CheckFirmwareDowngrade(const CDowngradeQuestion& downgrade) {
    return view_.AskYesNo(EPromptKind::Confirmation, std::string(downgrade.question),
                          std::string(downgrade.title));
}
