#pragma once

#include "app/logic/discovery_source.h"
#include "app/logic/progress_broadcast_win32.h"
#include "app/logic/updater_logic.h"
#include "app/logic/updater_view.h"
#include "app/win32/window_parts_win32.h"

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

class CSwitches;

// The updater window on Windows: a modeless dialog whose controls sit at the layout's pixel places. It
// draws and asks; what it does is CUpdaterLogic's. Closing it ends the program.
class TFormUI : private IUpdaterView {
public:
    static constexpr int kClientWidth = 370;
    static constexpr int kClientHeight = 345;

    // Makes the window, hidden, and runs the logic's FormCreate.
    explicit TFormUI(HINSTANCE instance);
    ~TFormUI() override;
    TFormUI(const TFormUI&) = delete;
    TFormUI& operator=(const TFormUI&) = delete;

    // The start-up routine: port list, embedded version, "DeleteOld", the single-instance lock, the window
    // shown (unless "Invisible"), then the switches, in that order. Update runs and commands started by
    // switches run to their end inside it.
    void ProcessStartup(const CSwitches& switches) { logic_.ProcessStartup(switches); }

    // The message loop, until the program is to end; returns the exit status.
    int RunMessageLoop();

    bool TerminationRequested() const { return ended_; }
    int ExitStatus() const { return exitStatus_; }

    // The Discover button's source; the default probes the machine's networks.
    DiscoverySourceFactory discoverySourceFactory;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void FormCreate(HWND window);
    void Command(int id, int code);
    // The window's owner for its message boxes: none while it is not on the screen ("Invisible").
    HWND Owner() const;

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
    void ShowForm() override;
    void CloseWindow() override;
    void EndProgram(int exitStatus) override;

    HINSTANCE instance_;
    CFontHandle font_;
    CWindowMessageBroadcast progressMessage;
    CUpdaterLogic logic_;

    HWND hwnd_ = nullptr;
    HWND pnlTop = nullptr;
    HWND lblLoadProgress = nullptr;
    HWND pbProgress = nullptr;
    HWND lblPercent = nullptr;
    HWND lblDeviceVersion = nullptr;
    HWND pnlMiddle = nullptr;
    HWND chkUseBuiltin = nullptr;
    HWND btnChooseFile = nullptr;
    HWND lblFirmwareVersion = nullptr;
    HWND lblFileName = nullptr;
    HWND cbbSerialPort = nullptr;
    HWND btnUpdateCOM = nullptr;
    HWND pnlOR = nullptr;
    HWND shpLine2 = nullptr;
    HWND edtIPAddress = nullptr;
    HWND btnDiscover = nullptr;
    HWND lblPort = nullptr;
    HWND edtPort = nullptr;
    HWND btnUpdateIP = nullptr;
    // Under the address and port: the "/IP:" text that the address field cannot show, while it is the one
    // an update would use.
    HWND lblAddressProblem = nullptr;
    HWND pnlBottom = nullptr;
    HWND lblProgramVersion = nullptr;
    HWND btnQuit = nullptr;

    // A text given for the address field ("/IP:") that is no address: the field cannot show it, but a run
    // must report it rather than use whatever the field shows. Gone once the user edits the field.
    std::optional<std::string> ipTextNotShown_;
    void ShowIPTextNotShown();
    bool settingAddress_ = false;
    bool ended_ = false;
    int exitStatus_ = 0;
};
