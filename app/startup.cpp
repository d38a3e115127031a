// The start-up routine of the updater window and the command-line switches it obeys.

#include "app/exception_report.h"
#include "app/exit_status.h"
#include "app/form_ui.h"
#include "app/switches.h"
#include "app/user_prompts.h"
#include "common/exception.h"
#include "common/file_names.h"
#include "common/firmware_version.h"
#include "link/serial_port_list.h"
#include "packaging/embedded_firmware.h"
#include "packaging/firmware_files.h"
#include "packaging/patch_executable.h"
#include "packaging/resources.h"
#include "ui_form_ui.h"

#include <QCoreApplication>
#include <cstdio>
#include <system_error>

namespace {

const char* const kAlreadyRunning = "It appears that the firmware updater is already running.\n"
                                    "Use of multiple instances of the updater is not desirable.\n"
                                    "This instance will now terminate.\n";

} // namespace

void TFormUI::ProcessStartup(const CSwitches& switches) {
    // Known before anything can be reported: a second instance started by a script is one too.
    unattended_ = switches.HasFlag("QUIT") || switches.Value("Encrypt") || switches.Value("Decrypt") ||
                  switches.HasFlag("Patch");
    FillPortList();
    ReadEmbeddedVersion();
    // "DeleteOld" comes before the lock: the old instance that started this one may still hold it.
    if (DeleteOld(switches)) {
        return;
    }
    if (!TakeSingleInstanceLock()) {
        return;
    }
    ProcessSwitches(switches);
}

void TFormUI::FillPortList() {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    portEnumerator(&names, &descriptions);
    QComboBox& ports = *ui->cbbSerialPort;
    ports.clear();
    const std::vector<std::string> sorted = JoinAndSortPortList(names, descriptions);
    for (const std::string& entry : sorted) {
        const QString text = QString::fromStdString(entry);
        // The entry's own name is what a COM run opens, so a path with a ':' in it stays whole.
        ports.addItem(text, text.left(text.indexOf(QStringLiteral(": "))));
    }
    ports.setCurrentIndex(ports.count() > 0 ? 0 : -1);
}

void TFormUI::ReadEmbeddedVersion() {
    bool parsed = false;
    try {
        embeddedFirmware_ = ReadEmbeddedFirmware(resourceSource);
        if (embeddedFirmware_.versionText) {
            firmwareVersionText = QString::fromStdString(*embeddedFirmware_.versionText);
            ui->lblFirmwareVersion->setText(firmwareVersionText);
            FirmwareVersion version{firmwareMajor, firmwareMinor, firmwareBuild};
            parsed = ParseFirmwareVersionText(firmwareVersionText.toStdString(), version);
            firmwareMajor = version[0];
            firmwareMinor = version[1];
            firmwareBuild = version[2];
        }
    } catch (const std::exception&) {
        embeddedFirmware_ = {};
        parsed = false;
    }
    // Without a readable embedded version the user has to choose an image file.
    if (!parsed) {
        ui->chkUseBuiltin->setChecked(false);
    }
}

bool TFormUI::DeleteOld(const CSwitches& switches) {
    if (!switches.HasFlag("DeleteOld")) {
        return false;
    }
    std::error_code ignored;
    std::filesystem::remove(ReplaceExtension(resourceInstance.string(), ".OLD"), ignored);
    ui->pnlMiddle->hide();
    ShowMessage(QStringLiteral("Old EXE removed, patching complete."));
    CloseWindow();
    return true;
}

bool TFormUI::TakeSingleInstanceLock() {
    mutexHandle = CSingleInstanceLock(mutexPath);
    switch (mutexHandle.Acquire()) {
    case CSingleInstanceLock::EResult::Acquired:
        return true;
    case CSingleInstanceLock::EResult::AlreadyRunning:
        ShowMessage(QString::fromUtf8(kAlreadyRunning));
        break;
    case CSingleInstanceLock::EResult::Failed: {
        QString text = QStringLiteral("Unable to create execution Mutex. Giving up.");
        // A lock folder that another user could have prepared is refused; the user learns which and why.
        if (!mutexHandle.FolderProblem().empty()) {
            text += QStringLiteral("\n\n") + QString::fromStdString(mutexHandle.FolderProblem());
            if (!unattended_) {
                std::fprintf(stderr, "didfwupdate: %s\n", mutexHandle.FolderProblem().c_str());
            }
        }
        ShowMessage(text);
        break;
    }
    }
    Terminate(kExitAlreadyRunning);
    return false;
}

void TFormUI::ProcessSwitches(const CSwitches& switches) {
    if (switches.HasFlag("NoWarning")) {
        showWarnings = false;
    }
    if (const auto port = switches.Value("ComPort")) {
        SetSerialPortText(QString::fromStdString(*port));
    }
    if (const auto address = switches.Value("IP")) {
        ui->edtIPAddress->setText(QString::fromStdString(*address));
    }
    if (const auto port = switches.Value("Port")) {
        ui->edtPort->setText(QString::fromStdString(*port));
    }
    if (const auto fileName = switches.Value("FileName")) {
        SetFileName(QString::fromStdString(*fileName));
        ui->chkUseBuiltin->setChecked(false);
    }
    if (const auto source = switches.Value("Encrypt")) {
        RunFileCommand([&source] { EncryptFirmwareFile(*source); });
        return;
    }
    if (const auto source = switches.Value("Decrypt")) {
        RunFileCommand([&source] { DecryptFirmwareFile(*source); });
        return;
    }
    const std::string versionText = switches.Value("Version").value_or(std::string());
    if (switches.HasFlag("Patch")) {
        Patch(versionText);
        return;
    }
    quitWhenDone = switches.HasFlag("QUIT");
    QPushButton* updateButton = nullptr;
    if (switches.HasFlag("LC")) {
        updateButton = ui->btnUpdateCOM;
    } else if (switches.HasFlag("LIP")) {
        updateButton = ui->btnUpdateIP;
    }
    if (updateButton == nullptr) {
        return;
    }
    ui->pnlMiddle->hide();
    QCoreApplication::processEvents();
    updateButton->click();
    if (quitWhenDone) {
        // A script that started an unattended run learns its outcome from the exit status.
        exitStatus_ = lastRunLoaded_ ? kExitSuccess : kExitUpdateFailed;
        CloseWindow();
    }
}

void TFormUI::RunFileCommand(const std::function<void()>& command) {
    ui->pnlMiddle->hide();
    QCoreApplication::processEvents();
    // Every outcome closes the window; a failure is reported first and ends the program with an error.
    try {
        command();
    } catch (const CException& error) {
        ShowMessage(QString::fromStdString(error.Message()));
        exitStatus_ = kExitCommandFailed;
    } catch (...) {
        ReportException(prompts_, std::current_exception());
        exitStatus_ = kExitCommandFailed;
    }
    CloseWindow();
}

void TFormUI::Patch(const std::string& versionText) {
    if (versionText.empty()) {
        ShowMessage(QStringLiteral("Version must be specified when patching."));
        exitStatus_ = kExitCommandFailed;
        CloseWindow();
        return;
    }
    if (fileName_.isEmpty()) {
        ShowMessage(QStringLiteral("Filename must be specified when patching."));
        exitStatus_ = kExitCommandFailed;
        CloseWindow();
        return;
    }
    // On success the new instance, started with "/DeleteOld", removes this executable's ".OLD" copy and
    // reports; this one ends without another word.
    RunFileCommand([&] {
        const std::filesystem::path executable = resourceInstance;
        PatchUpdaterExecutable(executable, fileName_.toStdString(), versionText, [this](int percent) {
            ui->pbProgress->setValue(percent);
            QCoreApplication::processEvents();
        });
        StartPatchedUpdater(executable);
    });
}
