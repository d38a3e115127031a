#include "app/win32/form_discover_lantronix_win32.h"

#include "app/win32/user_prompts_win32.h"
#include "common/wide_text_win32.h"

namespace {

// None of them is IDOK or IDCANCEL: the dialog has no default or cancel button, so Return and Escape end
// nothing.
enum EControl : int { kListBox = 101, kOK, kCancel, kDiscover };

constexpr int kTopPanelHeight = 61;
constexpr int kBottomPanelTop = 212;

TFormDiscoverLantronix* FormOf(HWND dialog) {
    return reinterpret_cast<TFormDiscoverLantronix*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

// The wait cursor while a discovery holds the dialog's thread, the previous one back however it ends.
class CWaitCursor {
public:
    CWaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
    ~CWaitCursor() { SetCursor(previous_); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    HCURSOR previous_;
};

} // namespace

TFormDiscoverLantronix::TFormDiscoverLantronix(std::unique_ptr<IDiscoverySource> source)
    : font_(MakeTahoma(-12)), white_(CreateSolidBrush(RGB(255, 255, 255))),
      logic_(static_cast<IDiscoveryDialogView&>(*this), std::move(source)) {}

TFormDiscoverLantronix::~TFormDiscoverLantronix() = default;

std::optional<std::string> TFormDiscoverLantronix::ShowModal(HINSTANCE instance, HWND owner) {
    // Caption and border, no system menu and so no border icons at all.
    const std::vector<WORD> dialogTemplate = EmptyDialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0);
    const INT_PTR result =
        DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), owner,
                                DialogProc, reinterpret_cast<LPARAM>(this));
    if (result != IDOK) {
        return std::nullopt;
    }
    return logic_.SelectedIP();
}

INT_PTR CALLBACK TFormDiscoverLantronix::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        auto* form = reinterpret_cast<TFormDiscoverLantronix*>(lParam);
        form->FormCreate(dialog);
        // The first discovery runs while the dialog is being shown: it appears with the lines found.
        form->logic_.FormShow();
        SetFocus(form->lstBox);
        return FALSE;
    }
    TFormDiscoverLantronix* form = FormOf(dialog);
    if (form == nullptr) {
        return FALSE;
    }
    switch (message) {
    case WM_COMMAND:
        form->Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        form->logic_.btnCancelClick();
        return TRUE;
    case WM_PAINT:
        form->Paint();
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == form->lbl1) {
            SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
            return reinterpret_cast<INT_PTR>(form->white_.get());
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void TFormDiscoverLantronix::FormCreate(HWND dialog) {
    hwnd_ = dialog;
    SetText(dialog, "KESTA Ethernet Interface Discovery");
    SetClientSize(dialog, kClientWidth, kClientHeight);
    CenterWindow(dialog, GetWindow(dialog, GW_OWNER));
    HFONT font = font_.get();
    // Made in tab order: the list, OK, Cancel, Discover.
    // The text carries its own line breaks; a wider substitute font must not wrap it into a fourth line.
    lbl1 = AddControl(
        dialog, L"STATIC",
        "KESTA DALI Ethernet Interfaces are discovered here.\r\nClick 'Discover' to search, select "
        "the one to use,\r\nand then click OK.",
        SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, {10, 10, 309, 41}, -1, font);
    lstBox = AddControl(dialog, L"LISTBOX", "",
                        WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                        WS_EX_CLIENTEDGE, {10, kTopPanelHeight + 10, 309, 131}, kListBox, font);
    SendMessageW(lstBox, LB_SETITEMHEIGHT, 0, DpiScaled(14));
    btnOK = AddControl(dialog, L"BUTTON", "OK", WS_TABSTOP | BS_PUSHBUTTON, 0,
                       {152, kBottomPanelTop + 3, 75, 25}, kOK, font);
    btnCancel = AddControl(dialog, L"BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0,
                           {246, kBottomPanelTop + 3, 75, 25}, kCancel, font);
    btnDiscover = AddControl(dialog, L"BUTTON", "Discover", WS_TABSTOP | BS_PUSHBUTTON, 0,
                             {10, kBottomPanelTop + 3, 75, 25}, kDiscover, font);
    logic_.FormCreate();
}

void TFormDiscoverLantronix::Paint() {
    // pnlTop: a white band behind the explanation.
    PAINTSTRUCT paint{};
    HDC context = BeginPaint(hwnd_, &paint);
    RECT band{0, 0, DpiScaled(kClientWidth), DpiScaled(kTopPanelHeight)};
    FillRect(context, &band, white_.get());
    EndPaint(hwnd_, &paint);
}

void TFormDiscoverLantronix::Command(int id, int code) {
    switch (id) {
    case kDiscover:
        if (code == BN_CLICKED) {
            logic_.btnDiscoverClick();
        }
        break;
    case kOK:
        if (code == BN_CLICKED) {
            logic_.btnOKClick();
        }
        break;
    case kCancel:
        if (code == BN_CLICKED) {
            logic_.btnCancelClick();
        }
        break;
    case kListBox:
        if (code == LBN_SELCHANGE) {
            logic_.lstBoxClick();
        } else if (code == LBN_DBLCLK) {
            logic_.lstBoxDblClick();
        }
        break;
    default:
        break;
    }
}

void TFormDiscoverLantronix::ShowLines(const std::vector<std::string>& lines) {
    SendMessageW(lstBox, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines) {
        SendMessageW(lstBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(line).c_str()));
    }
}

std::optional<std::size_t> TFormDiscoverLantronix::SelectedLine() const {
    const LRESULT selected = SendMessageW(lstBox, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(selected);
}

void TFormDiscoverLantronix::SetOKEnabled(bool enabled) {
    EnableWindow(btnOK, enabled ? TRUE : FALSE);
}

void TFormDiscoverLantronix::WaitForDiscovery(const std::function<void()>& discovery) {
    // The run holds this thread until it ends; the wait cursor says so.
    const CWaitCursor waitCursor;
    discovery();
}

void TFormDiscoverLantronix::ShowMessage(const std::string& text) {
    ShowPlainMessage(hwnd_, text);
}

void TFormDiscoverLantronix::CloseDialog(bool accepted) {
    EndDialog(hwnd_, accepted ? IDOK : IDCANCEL);
}
