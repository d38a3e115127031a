// The update run: from a click on one of the two update buttons to the end message.

#include "app/address_texts.h"
#include "app/updater_logic.h"
#include "app/updater_view.h"
#include "common/exception.h"
#include "common/firmware_version.h"
#include "common/update_messages.h"
#include "common/utf8_path.h"
#include "link/device_target.h"
#include "link/did_comms.h"
#include "loader/image_file.h"
#include "loader/image_plan.h"
#include "loader/load_sequence.h"
#include "update/load_guard_link.h"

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

} // namespace

bool CUpdaterLogic::btnUpdateUniversalClick(EUpdateButton sender) {
    const CRunInProgress running(runInProgress_);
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
    CImagePlan plan;
    if (!ReadFirmwarePlan(*image, plan)) {
        return false;
    }

    auto link = std::make_unique<CDIDComms>();
    try {
        link->Open(target);
    } catch (const CException& error) {
        ShowMessage(error.Message() + std::string(target.OpenFailedHint()));
        return false;
    }

    // Only the embedded image has a version to compare; an image file is loaded whatever the device runs.
    if (view_.UseBuiltinChecked() && !CheckFirmwareDowngrade(*link)) {
        return false;
    }

    bool loaded = false;
    {
        const CButtonsDisabled buttons(view_);
        // From the erase until the load has ended, signals are held (load_signals.h).
        CLoadGuardLink guarded(CommsRead, link.get(), CommsWrite, link.get(), ReportHeldSignal,
                               CLoadGuardLink::EAfterLoad::Release);
        try {
            LoadFirmware(CLoadGuardLink::Read, &guarded, CLoadGuardLink::Write, &guarded,
                         &CUpdaterLogic::UpdateProgress, this, plan);
            // Complete only once the end command has surely left for the device.
            link->WaitUntilDelivered();
            loaded = true;
        } catch (const CException& error) {
            ShowMessage(error.Message());
        }
        signalDuringLoad_ = guarded.HeldSignal();
    }

    if (link->IsOpen()) {
        link->Close();
    }
    link.reset();
    image.reset();

    // After a failed load the user has seen why; telling them it completed would be false.
    if (loaded && !quitWhenDone) {
        ShowMessage(std::string(kLoadComplete));
    }
    return loaded;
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
    if (!IsPortText(port)) {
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

bool CUpdaterLogic::CheckFirmwareDowngrade(CDIDComms& link) {
    FirmwareVersion device{};
    bool deviceVersionKnown = false;
    try {
        deviceVersionKnown = GetDeviceFirmwareVersion(CommsRead, &link, CommsWrite, &link, device);
    } catch (const CException& error) {
        ShowMessage(error.Message());
        return false;
    }
    // An embedded version text that is no version may stand for any version, an older one too.
    if (!embeddedVersionKnown_) {
        return view_.AskYesNo(EPromptKind::Confirmation, std::string(kUnknownEmbeddedVersionQuestion),
                              std::string(kDowngradeTitle));
    }
    // A version read only in part may be any version, a newer one too: the user decides.
    if (!deviceVersionKnown) {
        return view_.AskYesNo(EPromptKind::Confirmation, std::string(kUnknownVersionQuestion),
                              std::string(kDowngradeTitle));
    }
    const FirmwareVersion embedded{firmwareMajor, firmwareMinor, firmwareBuild};
    if (!IsFirmwareDowngrade(embedded, device)) {
        return true;
    }
    return view_.AskYesNo(EPromptKind::Confirmation, std::string(kDowngradeQuestion),
                          std::string(kDowngradeTitle));
}
