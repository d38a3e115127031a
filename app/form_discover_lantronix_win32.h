#pragma once

#include "app/discovery_source.h"
#include "app/window_parts_win32.h"

#include <memory>
#include <optional>
#include <string>
#include <windows.h>

// The dialog in which the user finds the Ethernet DALI interfaces and picks one, as a native Win32 dialog.
// It runs a discovery while it is being shown and on each click of Discover; OK hands back the chosen
// line's address in SelectedIP.
class TFormDiscoverLantronix {
public:
    static constexpr int kClientWidth = 329;
    static constexpr int kClientHeight = 249;

    // source: the discovery for this opening, owned until the dialog is destroyed.
    explicit TFormDiscoverLantronix(std::unique_ptr<IDiscoverySource> source);
    ~TFormDiscoverLantronix();
    TFormDiscoverLantronix(const TFormDiscoverLantronix&) = delete;
    TFormDiscoverLantronix& operator=(const TFormDiscoverLantronix&) = delete;

    // Shows the dialog modally, centred on owner. The chosen address after OK; nothing after Cancel.
    std::optional<std::string> ShowModal(HINSTANCE instance, HWND owner);

    // The IP address text chosen with OK; empty until then.
    std::string SelectedIP;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void FormCreate(HWND dialog);
    void Command(int id, int code);
    void Paint();

    void btnDiscoverClick();
    void lstBoxClick();
    void lstBoxDblClick();
    void btnOKClick();
    void btnCancelClick();

    std::unique_ptr<IDiscoverySource> source_;
    CFontHandle font_;
    CBrushHandle white_;
    HWND hwnd_ = nullptr;
    HWND lbl1 = nullptr;
    HWND lstBox = nullptr;
    HWND btnOK = nullptr;
    HWND btnCancel = nullptr;
    HWND btnDiscover = nullptr;
};
