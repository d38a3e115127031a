#pragma once

#include "app/logic/discovery_dialog_logic.h"
#include "app/logic/discovery_dialog_view.h"
#include "app/logic/discovery_source.h"
#include "app/win32/window_parts_win32.h"

#include <memory>
#include <optional>
#include <string>
#include <windows.h>

// The dialog in which the user finds the Ethernet DALI interfaces and picks one, as a native Win32 dialog:
// a view over CDiscoveryDialogLogic. It runs a discovery while it is being shown and on each click of
// Discover; OK hands back the chosen interface's address in SelectedIP.
class TFormDiscoverLantronix : private IDiscoveryDialogView {
public:
    static constexpr int kClientWidth = 329;
    static constexpr int kClientHeight = 249;

    // source: the discovery for this opening, owned until the dialog is destroyed.
    explicit TFormDiscoverLantronix(std::unique_ptr<IDiscoverySource> source);
    ~TFormDiscoverLantronix() override;
    TFormDiscoverLantronix(const TFormDiscoverLantronix&) = delete;
    TFormDiscoverLantronix& operator=(const TFormDiscoverLantronix&) = delete;

    // Shows the dialog modally, centred on owner. The chosen address after OK; nothing after Cancel.
    std::optional<std::string> ShowModal(HINSTANCE instance, HWND owner);

    // The IP address text chosen with OK; empty until then.
    const std::string& SelectedIP() const { return logic_.SelectedIP(); }

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void FormCreate(HWND dialog);
    void Command(int id, int code);
    void Paint();

    void ShowLines(const std::vector<std::string>& lines) override;
    std::optional<std::size_t> SelectedLine() const override;
    void SetOKEnabled(bool enabled) override;
    void WaitForDiscovery(const std::function<void()>& discovery) override;
    void ShowMessage(const std::string& text) override;
    void CloseDialog(bool accepted) override;

    CFontHandle font_;
    CBrushHandle white_;
    HWND hwnd_ = nullptr;
    HWND lbl1 = nullptr;
    HWND lstBox = nullptr;
    HWND btnOK = nullptr;
    HWND btnCancel = nullptr;
    HWND btnDiscover = nullptr;
    // Last, so that it goes first: the discovery's socket closes and its listener thread ends.
    CDiscoveryDialogLogic logic_;
};
