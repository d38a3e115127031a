#include "app/form_discover_lantronix_win32.h"

#include "app/error_report.h"
#include "app/user_prompts_win32.h"
#include "common/wide_text_win32.h"

#include <set>

namespace {

// None of them is IDOK or IDCANCEL: the dialog has no default or cancel button, so Return and Escape end
// nothing.
enum EControl : int { kListBox = 101, kOK, kCancel, kDiscover };

constexpr int kTopPanelHeight = 61;
constexpr int kBottomPanelTop = 212;

TFormDiscoverLantronix* FormOf(HWND dialog) {
    return reinterpret_cast<TFormDiscoverLantronix*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
}

} // namespace

TFormDiscoverLantronix::TFormDiscoverLantronix(std::unique_ptr<IDiscoverySource> source)
    : source_(std::move(source)), font_(MakeTahoma(-12)), white_(CreateSolidBrush(RGB(255, 255, 255))) {}

// The source goes first (its socket closes and its listener thread ends).
TFormDiscoverLantronix::~TFormDiscoverLantronix() {
    source_.reset();
}

std::optional<std::string> TFormDiscoverLantronix::ShowModal(HINSTANCE instance, HWND owner) {
    // Caption and border, no system menu and so no border icons at all.
    const std::vector<WORD> dialogTemplate = EmptyDialogTemplate(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0);
    const INT_PTR result =
        DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), owner,
                                DialogProc, reinterpret_cast<LPARAM>(this));
    if (result != IDOK) {
        return std::nullopt;
    }
    return SelectedIP;
}

INT_PTR CALLBACK TFormDiscoverLantronix::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lParam);
        auto* form = reinterpret_cast<TFormDiscoverLantronix*>(lParam);
        form->FormCreate(dialog);
        // The first discovery runs while the dialog is being shown: it appears with the lines found.
        form->btnDiscoverClick();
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
        form->btnCancelClick();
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
    lstBox =
        AddControl(dialog, L"LISTBOX", "",
                   WS_TABSTOP | WS_VSCROLL | LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS,
                   WS_EX_CLIENTEDGE, {10, kTopPanelHeight + 10, 309, 131}, kListBox, font);
    SendMessageW(lstBox, LB_SETITEMHEIGHT, 0, DpiScaled(14));
    btnOK = AddControl(dialog, L"BUTTON", "OK", WS_TABSTOP | BS_PUSHBUTTON, 0,
                       {152, kBottomPanelTop + 3, 75, 25}, kOK, font);
    btnCancel = AddControl(dialog, L"BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON, 0,
                           {246, kBottomPanelTop + 3, 75, 25}, kCancel, font);
    btnDiscover = AddControl(dialog, L"BUTTON", "Discover", WS_TABSTOP | BS_PUSHBUTTON, 0,
                             {10, kBottomPanelTop + 3, 75, 25}, kDiscover, font);
    EnableWindow(btnOK, FALSE);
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
            btnDiscoverClick();
        }
        break;
    case kOK:
        if (code == BN_CLICKED) {
            btnOKClick();
        }
        break;
    case kCancel:
        if (code == BN_CLICKED) {
            btnCancelClick();
        }
        break;
    case kListBox:
        if (code == LBN_SELCHANGE) {
            lstBoxClick();
        } else if (code == LBN_DBLCLK) {
            lstBoxDblClick();
        }
        break;
    default:
        break;
    }
}

void TFormDiscoverLantronix::btnDiscoverClick() {
    SendMessageW(lstBox, LB_RESETCONTENT, 0, 0);
    EnableWindow(btnOK, FALSE);
    // The run holds this thread until it ends; the wait cursor says so.
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // A failed run leaves the list empty and the dialog usable; the error goes to the top-level report.
    RunReportingErrors([this](const std::string& text) { ShowPlainMessage(hwnd_, text); },
                       [this] {
                           std::set<std::string> listed;
                           for (const std::string& line : source_->Run()) {
                               if (listed.insert(line).second) {
                                   SendMessageW(lstBox, LB_ADDSTRING, 0,
                                                reinterpret_cast<LPARAM>(WideFromUtf8(line).c_str()));
                               }
                           }
                       });
    SetCursor(previous);
}

void TFormDiscoverLantronix::lstBoxClick() {
    if (SendMessageW(lstBox, LB_GETCURSEL, 0, 0) != LB_ERR) {
        EnableWindow(btnOK, TRUE);
    }
}

void TFormDiscoverLantronix::lstBoxDblClick() {
    if (SendMessageW(lstBox, LB_GETCURSEL, 0, 0) != LB_ERR) {
        btnOKClick();
    }
}

void TFormDiscoverLantronix::btnOKClick() {
    const LRESULT selected = SendMessageW(lstBox, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) {
        return;
    }
    std::wstring line(
        static_cast<std::size_t>(SendMessageW(lstBox, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0)) + 1,
        L'\0');
    const LRESULT length = SendMessageW(lstBox, LB_GETTEXT, static_cast<WPARAM>(selected),
                                        reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    // Every line starts with the interface's address followed by a blank.
    SelectedIP = Utf8FromWide(line.substr(0, line.find(L' ')));
    EndDialog(hwnd_, IDOK);
}

void TFormDiscoverLantronix::btnCancelClick() {
    EndDialog(hwnd_, IDCANCEL);
}
