#pragma once

#include "app/logic/discovery_source.h"
#include "app/logic/updater_logic.h"
#include "app/logic/updater_view.h"
#include "app/qt/progress_broadcast.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class TFormUI;
}
class CSwitches;
class IUserPrompts;
class QFileDialog;

// The updater window on Qt: where the image comes from, the COM port or the IP address to update, progress
// and the program version. It draws and asks; what it does is CUpdaterLogic's. Closing it ends the program.
class TFormUI : public QWidget, private IUpdaterView {
    Q_OBJECT

    // First, as the seams below refer into the logic.
    std::unique_ptr<Ui::TFormUI> ui;
    QFileDialog* dlgOpenFile = nullptr;
    IUserPrompts& prompts_;
    CProgressBroadcast progressMessage;
    CUpdaterLogic logic_;

public:
    explicit TFormUI(IUserPrompts& prompts);
    ~TFormUI() override;

    // The start-up routine: port list, embedded version, "DeleteOld", the single-instance lock, then the
    // switches, in that order. Update runs and commands started by switches run to their end inside it.
    void ProcessStartup(const CSwitches& switches) { logic_.ProcessStartup(switches); }

    // The update run on btnUpdateCOM (a COM run) or any other sender (an IP run). Returns true when the
    // firmware was loaded completely and confirmed. Errors other than the device's and the loader's pass on.
    bool btnUpdateUniversalClick(QObject* sender);

    // The loader's progress callback (context: the window). Only a new percentage moves the bar, lets
    // the window process its events and broadcasts the percentage.
    static void UpdateProgress(void* context, std::int32_t percent);

    // Closes the window, which releases the single-instance lock and ends the program.
    void CloseWindow() override { close(); }
    void ShowForm() override { show(); }

    bool TerminationRequested() const { return logic_.TerminationRequested(); }
    int ExitStatus() const { return logic_.ExitStatus(); }

    // Seams of the logic (see CUpdaterLogic), set before ProcessStartup.
    std::filesystem::path& resourceInstance;
    std::filesystem::path& resourceSource;
    SerialPortEnumerator& portEnumerator;
    std::filesystem::path& mutexPath;
    // The Discover button's source; the default probes the machine's networks.
    DiscoverySourceFactory discoverySourceFactory;
    void SetProgressBroadcast(CProgressBroadcast broadcast) { progressMessage = std::move(broadcast); }

    // The file name held by the open-file dialog.
    QString FileName() const { return QString::fromStdString(logic_.FileName()); }
    void SetFileName(const QString& name) { logic_.SetFileName(name.toStdString()); }

    void SetSerialPortText(const QString& text) { logic_.SetSerialPortText(text.toStdString()); }
    QString SerialPortName() const { return QString::fromStdString(logic_.SerialPortName()); }

    Ui::TFormUI& Controls() { return *ui; }
    // The file dialog, made on first use.
    QFileDialog& OpenFileDialog();
    QString FirmwareVersionText() const { return QString::fromStdString(logic_.FirmwareVersionText()); }
    std::uint8_t FirmwareMajor() const { return logic_.FirmwareMajor(); }
    std::uint8_t FirmwareMinor() const { return logic_.FirmwareMinor(); }
    std::uint8_t FirmwareBuild() const { return logic_.FirmwareBuild(); }
    bool ShowWarnings() const { return logic_.ShowWarnings(); }
    bool QuitWhenDone() const { return logic_.QuitWhenDone(); }
    bool RunInProgress() const { return logic_.RunInProgress(); }

protected:
    // A close request during an update run is refused: the run still uses the window.
    void closeEvent(QCloseEvent* event) override;

private:
    // IUpdaterView
    void ShowMessage(const std::string& text) override;
    bool AskYesNo(EPromptKind kind, const std::string& text, const std::string& instruction) override;
    bool AskYesNoDefaultNo(EPromptKind kind, const std::string& text,
                           const std::string& instruction) override;
    void SetPortList(const std::vector<std::string>& entries, int selected) override;
    int SelectedPortIndex() const override;
    std::string IPAddressText() const override;
    void SetIPAddressText(const std::string& text) override;
    std::string PortText() const override;
    void SetPortText(const std::string& text) override;
    bool UseBuiltinChecked() const override;
    void SetUseBuiltinChecked(bool checked) override;
    void SetChooseFileEnabled(bool enabled) override;
    void ShowFileLabel(const SChosenFileLabel& label) override;
    void SetFirmwareVersionText(const std::string& text) override;
    void SetDeviceVersionText(const std::string& text) override;
    void SetProgramVersionText(const std::string& text) override;
    void HideMiddlePanel() override;
    void SetRunButtonsEnabled(bool enabled) override;
    void SetProgress(int percent) override;
    void SetPercentText(const std::string& text) override;
    void ProcessPendingEvents() override;
    std::optional<std::string> ChooseFile(const std::string& current) override;
    std::optional<std::string> RunDiscoveryDialog() override;
    void EndProgram(int exitStatus) override;

    // Says below the address and port fields what is wrong with their texts; empty when nothing is.
    void ShowAddressProblems();
};
