#pragma once

#include "app/logic/chosen_file_label.h"
#include "app/logic/prompt_kinds.h"

#include <optional>
#include <string>
#include <vector>

// The updater window as its logic (CUpdaterLogic) sees it: the controls it reads and writes, the dialogs
// it opens and the window's own life. A view only draws and asks; every decision is the logic's. The Qt
// window (Linux) and the Win32 window (Windows) implement it, and tests script it.
class IUpdaterView {
public:
    virtual ~IUpdaterView() = default;

    // A plain message box: the text, an OK button, the application title as caption. Waits for the user.
    virtual void ShowMessage(const std::string& text) = 0;
    // A Yes/No question with Yes as default; instruction is a title line above the text (may be empty).
    // True exactly when the answer is Yes.
    virtual bool AskYesNo(EPromptKind kind, const std::string& text, const std::string& instruction) = 0;
    // The same with No as the default button, for a question whose careless Yes could harm the device.
    virtual bool AskYesNoDefaultNo(EPromptKind kind, const std::string& text,
                                   const std::string& instruction) = 0;

    // The serial port pick list: its entries, with the one at selected chosen (-1: none).
    virtual void SetPortList(const std::vector<std::string>& entries, int selected) = 0;
    // The entry the pick list shows (-1: none).
    virtual int SelectedPortIndex() const = 0;

    virtual std::string IPAddressText() const = 0;
    virtual void SetIPAddressText(const std::string& text) = 0;
    virtual std::string PortText() const = 0;
    virtual void SetPortText(const std::string& text) = 0;

    // The check box chkUseBuiltin. Setting it does not call the logic back.
    virtual bool UseBuiltinChecked() const = 0;
    virtual void SetUseBuiltinChecked(bool checked) = 0;
    virtual void SetChooseFileEnabled(bool enabled) = 0;
    // The label of the image file that a run with chkUseBuiltin unchecked loads, as ChosenFileLabel makes it.
    virtual void ShowFileLabel(const SChosenFileLabel& label) = 0;

    virtual void SetFirmwareVersionText(const std::string& text) = 0;
    // The place right of "Load Progress:": what a run is doing with which device while it runs ("Connecting
    // to 10.0.0.5:10001…", "Loading ttyUSB0 (it runs 3.3.0)"), and the firmware the device runs: before the
    // load, and after its restart.
    virtual void SetDeviceVersionText(const std::string& text) = 0;
    virtual void SetProgramVersionText(const std::string& text) = 0;
    // Hides pnlMiddle for the rest of the program's run; the window sizes itself to what is left.
    virtual void HideMiddlePanel() = 0;
    // btnQuit, btnUpdateCOM, btnUpdateIP and btnDiscover, in this order.
    virtual void SetRunButtonsEnabled(bool enabled) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void SetPercentText(const std::string& text) = 0;
    // Lets the window handle what is pending (repaints, input), as a long operation's progress allows.
    virtual void ProcessPendingEvents() = 0;

    // The file dialog dlgOpenFile, modal, starting at current. The chosen file after OK; nothing after
    // Cancel.
    virtual std::optional<std::string> ChooseFile(const std::string& current) = 0;
    // The discovery dialog, modal. The chosen interface's IP address after OK; nothing otherwise.
    virtual std::optional<std::string> RunDiscoveryDialog() = 0;

    // Shows the window (not modally). The start-up does so once the single-instance lock is taken, so that a
    // second instance says so without painting a window of its own first.
    virtual void ShowForm() = 0;
    // Asks the window to close. The window asks the logic (CUpdaterLogic::RequestClose) whether it may.
    virtual void CloseWindow() = 0;
    // Ends the program's message loop with this status, or makes the first one end at once.
    virtual void EndProgram(int exitStatus) = 0;
};
