#pragma once

#include "app/discovery_source.h"
#include "app/progress_broadcast.h"
#include "app/single_instance.h"
#include "packaging/embedded_firmware.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Ui {
class TFormUI;
}
class CDIDComms;
class CSwitches;
class IUserPrompts;
class QFileDialog;

// Fills names and descriptions with the machine's serial ports, entry i of both describing one port.
using SerialPortEnumerator =
    std::function<void(std::vector<std::string>* names, std::vector<std::string>* descriptions)>;

// The updater window: where the image comes from, the COM port or the IP address to update, progress and
// the program version. Closing it ends the program.
class TFormUI : public QWidget {
    Q_OBJECT

public:
    explicit TFormUI(IUserPrompts& prompts);
    ~TFormUI() override;

    // The start-up routine: port list, embedded version, "DeleteOld", the single-instance lock, then the
    // switches, in that order. Update runs and commands started by switches run to their end inside it.
    void ProcessStartup(const CSwitches& switches);

    // The update run on btnUpdateCOM (a COM run) or any other sender (an IP run). Returns true when the
    // firmware was loaded completely. Errors other than the device's and the loader's pass on.
    bool btnUpdateUniversalClick(QObject* sender);

    // The image to load: the embedded image decrypted into memory, or the chosen file as it is. False
    // when the user has been told why there is none.
    bool OpenFirmwareSource(std::unique_ptr<std::istream>& image);

    // Reads the device's firmware version and asks before putting an older embedded version on it.
    // True to go on with the load.
    bool CheckFirmwareDowngrade(CDIDComms& link);

    // The loader's progress callback (context: the window). Only a new percentage moves the bar, lets
    // the window process its events and broadcasts the percentage.
    static void UpdateProgress(void* context, std::int32_t percent);

    // Closes the window, which releases the single-instance lock and ends the program.
    void CloseWindow();

    // True once the program is to end; the exit status it ends with.
    bool TerminationRequested() const { return terminationRequested_; }
    int ExitStatus() const { return exitStatus_; }

    // The executable file whose ".OLD" copy "DeleteOld" removes and that "Patch" copies: the running
    // program's path unless set otherwise before ProcessStartup.
    std::filesystem::path resourceInstance;
    // Where the start-up reads FIRMWARE and FIRMWAREVER, once: the running program itself, opened as a
    // file, so that replacing the file on disk meanwhile changes neither the version shown nor the image
    // loaded. Set otherwise before ProcessStartup.
    std::filesystem::path resourceSource;

    // Seams for the start-up and the Discover button; the defaults use the machine's ports and networks.
    SerialPortEnumerator portEnumerator;
    DiscoverySourceFactory discoverySourceFactory;
    std::filesystem::path mutexPath = CSingleInstanceLock::DefaultPath();
    void SetProgressBroadcast(CProgressBroadcast broadcast) { progressMessage = std::move(broadcast); }

    // The file name held by the open-file dialog.
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& name);

    // Shows text in the serial port pick list: its entry of that text or that port name, or else a new
    // entry that opens exactly this name.
    void SetSerialPortText(const QString& text);
    // The port name that a COM run opens.
    QString SerialPortName() const;

    Ui::TFormUI& Controls() { return *ui; }
    // The file dialog, made on first use.
    QFileDialog& OpenFileDialog();
    const QString& FirmwareVersionText() const { return firmwareVersionText; }
    std::uint8_t FirmwareMajor() const { return firmwareMajor; }
    std::uint8_t FirmwareMinor() const { return firmwareMinor; }
    std::uint8_t FirmwareBuild() const { return firmwareBuild; }
    bool ShowWarnings() const { return showWarnings; }
    bool QuitWhenDone() const { return quitWhenDone; }
    bool RunInProgress() const { return runInProgress_; }

protected:
    // A close request during an update run is refused: the run still uses the window.
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    // A plain message box; in an unattended run its text also goes to standard error, for the script
    // that started the run and reads only the exit status and the output.
    void ShowMessage(const QString& text);
    void Terminate(int exitStatus);
    void ReadEmbeddedVersion();
    void FillPortList();
    bool DeleteOld(const CSwitches& switches);
    bool TakeSingleInstanceLock();
    void ProcessSwitches(const CSwitches& switches);
    void RunFileCommand(const std::function<void()>& command);
    void Patch(const std::string& versionText);
    void ClickUpdateButton(QObject* sender);
    void chkUseBuiltinClick();
    void btnChooseFileClick();
    void btnQuitClick();
    void btnDiscoverClick();
    void SetRunButtonsEnabled(bool enabled);
    // Shows under the built-in check box the name of the image file that a run would load.
    void ShowFileName();
    // Says below the address and port fields what is wrong with their texts; empty when nothing is.
    void ShowAddressProblems();
    // An IP run needs a whole address and port; false when the user has been told which is not.
    bool CheckAddressAndPort();
    // Says on standard error why a load goes on after a signal.
    static void ReportHeldSignal(std::string_view signalName);

    std::unique_ptr<Ui::TFormUI> ui;
    QFileDialog* dlgOpenFile = nullptr;
    IUserPrompts& prompts_;
    QString fileName_;

    CEmbeddedFirmware embeddedFirmware_;
    QString firmwareVersionText;
    std::uint8_t firmwareMajor = 0;
    std::uint8_t firmwareMinor = 0;
    std::uint8_t firmwareBuild = 0;
    CSingleInstanceLock mutexHandle;
    bool showWarnings = true;
    bool quitWhenDone = false;
    // "QUIT" or a file command was given: nobody may be watching the message boxes.
    bool unattended_ = false;
    CProgressBroadcast progressMessage;

    bool runInProgress_ = false;
    bool lastRunLoaded_ = false;
    // The signal that came while the last run's load held them (0: none); the window ends after that run.
    int signalDuringLoad_ = 0;
    bool terminationRequested_ = false;
    int exitStatus_ = 0;
};
