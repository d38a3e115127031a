// The updater window's small event handlers, its progress and its close.

#include "app/logic/updater_logic.h"

#include "app/logic/error_report.h"
#include "app/logic/exit_status.h"
#include "app/logic/progress_broadcast.h"
#include "app/logic/updater_view.h"
#include "link/serial_port.h"
#include "link/serial_port_enum.h"
#include "packaging/resources.h"
#include "update/load_signals.h"

#include <cstdio>
#include <string>

CUpdaterLogic::CUpdaterLogic(IUpdaterView& view, IProgressBroadcast& broadcast)
    : resourceInstance(RunningExecutablePath()), resourceSource(RunningExecutableFile()),
      portEnumerator([](std::vector<std::string>* names, std::vector<std::string>* descriptions) {
          EnumSerialPorts(names, descriptions, nullptr);
      }),
      view_(view), progressMessage(broadcast) {}

CUpdaterLogic::~CUpdaterLogic() = default;

void CUpdaterLogic::FormCreate() {
    showWarnings = true;
    quitWhenDone = false;
    view_.SetProgramVersionText("Program Version: " + GetProgramVersion());
    view_.SetChooseFileEnabled(!view_.UseBuiltinChecked());
    ShowFileName();
}

void CUpdaterLogic::ShowMessage(const std::string& text) {
    if (unattended_) {
        std::fprintf(stderr, "didfwupdate: %s\n", text.c_str());
        std::fflush(stderr);
    }
    view_.ShowMessage(text);
}

void CUpdaterLogic::ClickUpdateButton(EUpdateButton button) {
    lastRunStatus_ = ExitUpdateFailed;
    signalDuringLoad_ = 0;
    // Errors that the run does not handle itself go to the top-level report, as from any event.
    RunReportingErrors([this](const std::string& text) { view_.ShowMessage(text); },
                       [this, button] { btnUpdateUniversalClick(button); });
    // A signal held during the load asked the program to end; now that the load is over, it does, with the
    // status an unattended run would have.
    if (signalDuringLoad_ != 0 && !terminationRequested_) {
        std::fprintf(stderr, "didfwupdate: the load has ended (%s); closing as %s asked.\n",
                     lastRunStatus_ == ExitSuccess ? "loaded" : "not loaded and confirmed",
                     std::string(LoadSignals::SignalName(signalDuringLoad_)).c_str());
        exitStatus_ = lastRunStatus_;
        CloseWindow();
    }
}

void CUpdaterLogic::ReportHeldSignal(std::string_view signalName) {
    const std::string notice = "didfwupdate: " + LoadSignals::HeldSignalNotice(signalName) + "\n";
    std::fputs(notice.c_str(), stderr);
}

bool CUpdaterLogic::RequestClose() {
    // The run still uses the window: the window manager's close request (or a key) waits for nobody.
    if (runInProgress_) {
        return false;
    }
    FormClose();
    return true;
}

void CUpdaterLogic::FormClose() {
    mutexHandle.Release();
    Terminate(exitStatus_);
}

void CUpdaterLogic::Terminate(int exitStatus) {
    terminationRequested_ = true;
    exitStatus_ = exitStatus;
    view_.EndProgram(exitStatus);
}

void CUpdaterLogic::CloseWindow() {
    view_.CloseWindow();
}

void CUpdaterLogic::SetFileName(const std::string& name) {
    fileName_ = name;
    ShowFileName();
}

void CUpdaterLogic::ShowFileName() {
    view_.ShowFileLabel(ChosenFileLabel(fileName_, !view_.UseBuiltinChecked()));
}

void CUpdaterLogic::SetUseBuiltin(bool checked) {
    view_.SetUseBuiltinChecked(checked);
    chkUseBuiltinClick();
}

void CUpdaterLogic::ShowPortList(int selected) {
    std::vector<std::string> texts;
    texts.reserve(ports_.size());
    for (const TPortEntry& entry : ports_) {
        texts.push_back(entry.text);
    }
    view_.SetPortList(texts, selected);
}

void CUpdaterLogic::SetSerialPortText(const std::string& text) {
    const std::string portName = ::SerialPortName(text);
    int index = -1;
    for (std::size_t i = 0; i < ports_.size() && index < 0; ++i) {
        if (ports_[i].text == text) {
            index = static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < ports_.size() && index < 0; ++i) {
        if (ports_[i].portName == portName) {
            index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        // A port that the list does not know (a pseudo-terminal, a by-id path) is opened by this name, on
        // Linux ':' and all.
        ports_.push_back({text, portName});
        index = static_cast<int>(ports_.size()) - 1;
    }
    ShowPortList(index);
}

std::string CUpdaterLogic::SerialPortName() const {
    const int index = view_.SelectedPortIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= ports_.size()) {
        return {};
    }
    return ports_[static_cast<std::size_t>(index)].portName;
}

void CUpdaterLogic::chkUseBuiltinClick() {
    view_.SetChooseFileEnabled(!view_.UseBuiltinChecked());
    ShowFileName();
}

void CUpdaterLogic::btnChooseFileClick() {
    // After Cancel the dialog keeps the file it held.
    if (const auto chosen = view_.ChooseFile(fileName_)) {
        SetFileName(*chosen);
    }
}

void CUpdaterLogic::btnQuitClick() {
    CloseWindow();
}

void CUpdaterLogic::btnDiscoverClick() {
    RunReportingErrors([this](const std::string& text) { view_.ShowMessage(text); },
                       [this] {
                           if (const auto address = view_.RunDiscoveryDialog()) {
                               view_.SetIPAddressText(*address);
                           }
                       });
}

void CUpdaterLogic::UpdateProgress(void* context, std::int32_t percent) {
    CUpdaterLogic& logic = *static_cast<CUpdaterLogic*>(context);
    if (percent == logic.progressPosition_) {
        return;
    }
    logic.progressPosition_ = percent;
    logic.view_.SetProgress(percent);
    logic.view_.SetPercentText(std::to_string(percent) + " %");
    logic.view_.ProcessPendingEvents();
    logic.progressMessage.Send(percent);
}
