// The update run: from a click on one of the two update buttons to the end message.

#include "app/address_validators.h"
#include "app/form_ui.h"
#include "app/user_prompts.h"
#include "common/exception.h"
#include "common/firmware_version.h"
#include "common/update_messages.h"
#include "link/device_target.h"
#include "link/did_comms.h"
#include "loader/image_file.h"
#include "loader/load_sequence.h"
#include "ui_form_ui.h"
#include "update/load_guard_link.h"

#include <QCoreApplication>
#include <sstream>

namespace {

using namespace UpdateMessages;

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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
template <typename SetEnabled>
class CButtonsDisabled {
public:
    explicit CButtonsDisabled(SetEnabled setEnabled) : setEnabled_(setEnabled) { setEnabled_(false); }
    ~CButtonsDisabled() { setEnabled_(true); }
    CButtonsDisabled(const CButtonsDisabled&) = delete;
    CButtonsDisabled& operator=(const CButtonsDisabled&) = delete;

private:
    SetEnabled setEnabled_;
};

} // namespace

bool TFormUI::btnUpdateUniversalClick(QObject* sender) {
    const CRunInProgress running(runInProgress_);
    // The COM button updates the device on the chosen serial port, the other one the device at the address.
    const bool comRun = sender == ui->btnUpdateCOM;

    // An address or port that cannot be meant is said before any question, rather than asked about.
    if (!comRun && !CheckAddressAndPort()) {
        return false;
    }

    const CDeviceTarget target = comRun ? CDeviceTarget::Serial(SerialPortName().toStdString())
                                        : CDeviceTarget::Tcp(ui->edtIPAddress->text().toStdString(),
                                                             ui->edtPort->text().toStdString());

    if (const std::string_view preparation = target.Preparation();
        !preparation.empty() && !prompts_.AskYesNo(EPromptKind::Information, Text(preparation))) {
        return false;
    }
    if (showWarnings && !prompts_.AskYesNo(EPromptKind::Warning, Text(kDamageWarning))) {
        return false;
    }

    std::unique_ptr<std::istream> image;
    if (!OpenFirmwareSource(image)) {
        return false;
    }

    auto link = std::make_unique<CDIDComms>();
    try {
        link->Open(target);
    } catch (const CException& error) {
        ShowMessage(QString::fromStdString(error.Message()) + Text(kOpenLinkHint));
        return false;
    }

    // Only the embedded image has a version to compare; an image file is loaded whatever the device runs.
    if (ui->chkUseBuiltin->isChecked() && !CheckFirmwareDowngrade(*link)) {
        return false;
    }

    bool loaded = false;
    {
        const CButtonsDisabled buttons([this](bool enabled) { SetRunButtonsEnabled(enabled); });
        // From the erase until the load has ended, signals are held (load_signals.h).
        CLoadGuardLink guarded(CommsRead, link.get(), CommsWrite, link.get(), ReportHeldSignal,
                               CLoadGuardLink::EAfterLoad::Release);
        try {
            LoadFirmware(CLoadGuardLink::Read, &guarded, CLoadGuardLink::Write, &guarded,
                         &TFormUI::UpdateProgress, this, *image);
            // Complete only once the end command has surely left for the device.
            link->WaitUntilDelivered();
            loaded = true;
        } catch (const CException& error) {
            ShowMessage(QString::fromStdString(error.Message()));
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
        ShowMessage(Text(kLoadComplete));
    }
    return loaded;
}

bool TFormUI::CheckAddressAndPort() {
    QStringList problems;
    const QString address = ui->edtIPAddress->text();
    if (!IsIPv4AddressText(address)) {
        problems << QStringLiteral("The IP address \"%1\" is not an IPv4 address: four numbers from 0 to 255 "
                                   "separated by dots, such as 192.168.1.50.")
                        .arg(address);
    }
    const QString port = ui->edtPort->text();
    if (!IsPortText(port)) {
        problems << QStringLiteral("The port \"%1\" is not a TCP port: a number from 1 to 65535.").arg(port);
    }
    if (problems.isEmpty()) {
        return true;
    }
    ShowMessage(problems.join(QLatin1Char('\n')));
    return false;
}

bool TFormUI::OpenFirmwareSource(std::unique_ptr<std::istream>& image) {
    if (ui->chkUseBuiltin->isChecked()) {
        // Read and decrypted once at start-up, from the program that runs.
        if (!embeddedFirmware_.image) {
            ShowMessage(QStringLiteral("Unable to open firmware resource."));
            return false;
        }
        image = std::make_unique<std::istringstream>(*embeddedFirmware_.image, std::ios::binary);
        return true;
    }

    if (fileName_.isEmpty()) {
        ShowMessage(QStringLiteral("No file was chosen"));
        return false;
    }
    // A folder opens as a stream on Linux but cannot be read: it is no image file either. A pipe is read
    // whole here, as the load reads the image twice.
    try {
        image = OpenImageFile(fileName_.toStdString());
    } catch (const CImageFileError& error) {
        ShowMessage(QString::fromStdString(error.Message()));
        return false;
    }
    return true;
}

bool TFormUI::CheckFirmwareDowngrade(CDIDComms& link) {
    FirmwareVersion device{};
    bool deviceVersionKnown = false;
    try {
        deviceVersionKnown = GetDeviceFirmwareVersion(CommsRead, &link, CommsWrite, &link, device);
    } catch (const CException& error) {
        ShowMessage(QString::fromStdString(error.Message()));
        return false;
    }
    // A version read only in part may be any version, a newer one too: the user decides.
    if (!deviceVersionKnown) {
        return prompts_.AskYesNo(EPromptKind::Confirmation, Text(kUnknownVersionQuestion),
                                 Text(kDowngradeTitle));
    }
    const FirmwareVersion embedded{firmwareMajor, firmwareMinor, firmwareBuild};
    if (!IsFirmwareDowngrade(embedded, device)) {
        return true;
    }
    return prompts_.AskYesNo(EPromptKind::Confirmation, Text(kDowngradeQuestion), Text(kDowngradeTitle));
}

void TFormUI::UpdateProgress(void* context, std::int32_t percent) {
    TFormUI& form = *static_cast<TFormUI*>(context);
    if (percent == form.ui->pbProgress->value()) {
        return;
    }
    form.ui->pbProgress->setValue(percent);
    form.ui->lblPercent->setText(QString::number(percent) + QStringLiteral(" %"));
    QCoreApplication::processEvents();
    form.progressMessage.Send(percent);
}
