#include "app/win32/form_ui_win32.h"

#include "app/logic/application_title.h"
#include "app/logic/error_report.h"
#include "app/win32/form_discover_lantronix_win32.h"
#include "app/win32/user_prompts_win32.h"
#include "common/wide_text_win32.h"
#include "link/ipv4_address.h"
#include "loader/image_format.h"

#include <charconv>
#include <commctrl.h>
#include <commdlg.h>
#include <stdexcept>
#include <uxtheme.h>

namespace {

enum EControl : int {
    kUseBuiltin = 201,
    kChooseFile,
    kSerialPort,
    kUpdateCOM,
    kIPAddress,
    kDiscover,
    kPort,
    kUpdateIP,
    kQuit,
};

constexpr int kTopHeight = 61;
constexpr int kMiddleHeight = 244;
constexpr int kBottomHeight = 40;
// The labels that size themselves to their text start at the layout's widths.
constexpr int kPercentWidth = 20;
constexpr int kFirmwareVersionWidth = 125;
constexpr int kProgramVersionWidth = 110;

// The four numbers of a dotted address, as the address field takes them; nothing for any other text.
std::optional<DWORD> PackedAddress(const std::string& text) {
    if (!IsIPv4AddressText(text)) {
        return std::nullopt;
    }
    DWORD packed = 0;
    const char* next = text.data();
    const char* const end = text.data() + text.size();
    for (int field = 0; field < 4; ++field) {
        unsigned value = 0;
        next = std::from_chars(next, end, value).ptr + 1;
        packed = (packed << 8) | (value & 0xffU);
    }
    return packed;
}

// The filters of the file dialog: "description (*.ext)", "*.ext", pairs of texts each ended by a NUL, and
// one more NUL at the end.
std::wstring FileFilters() {
    std::wstring filters;
    for (const CImageFormat& format : ImageFormats()) {
        const std::wstring pattern = L"*" + WideFromUtf8(format.fileExtension);
        filters += WideFromUtf8(ImageFileFilter(format));
        filters.push_back(L'\0');
        filters += pattern;
        filters.push_back(L'\0');
    }
    filters.push_back(L'\0');
    return filters;
}

} // namespace

TFormUI::TFormUI(HINSTANCE instance)
    : discoverySourceFactory(CreateLantronixDiscoverySource), instance_(instance), font_(MakeTahoma(-11)),
      logic_(*this, progressMessage) {
    // A fixed frame with a caption and no system menu, so no title-bar buttons at all; its own taskbar
    // button (WS_EX_APPWINDOW) and no parent.
    const std::vector<WORD> dialogTemplate =
        EmptyDialogTemplate(WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, WS_EX_APPWINDOW | WS_EX_CONTROLPARENT);
    CreateDialogIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), nullptr,
                               DialogProc, reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) {
        throw std::runtime_error("The updater window could not be made.");
    }
    logic_.FormCreate();
}

TFormUI::~TFormUI() {
    if (hwnd_ != nullptr) {
        DestroyWindow(hwnd_);
    }
}

void TFormUI::ShowForm() {
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
}

int TFormUI::RunMessageLoop() {
    MSG message{};
    while (!ended_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (hwnd_ == nullptr || !IsDialogMessageW(hwnd_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return exitStatus_;
}

INT_PTR CALLBACK TFormUI::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        reinterpret_cast<TFormUI*>(lParam)->FormCreate(window);
        return TRUE;
    }
    auto* form = reinterpret_cast<TFormUI*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        form->hwnd_ = nullptr;
        return FALSE;
    }
    // An error that leaves a handler is reported, as by the application's exception hook, and the window
    // goes on.
    INT_PTR result = FALSE;
    RunReportingErrors([form](const std::string& text) { ShowPlainMessage(form->Owner(), text); },
                       [&] { result = form->HandleMessage(message, wParam, lParam); });
    return result;
}

INT_PTR TFormUI::HandleMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        // Alt+F4 and the like: the same close request as any other, which a running update refuses.
        if ((wParam & 0xfff0) == SC_CLOSE) {
            SendMessageW(hwnd_, WM_CLOSE, 0, 0);
            SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        if (logic_.RequestClose()) {
            DestroyWindow(hwnd_);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void TFormUI::FormCreate(HWND window) {
    hwnd_ = window;
    SetText(window, kApplicationTitle);
    SetProgramIcon(window);
    SetClientSize(window, kClientWidth, kClientHeight);
    CenterWindow(window, nullptr);
    HFONT font = font_.get();
    const DWORD label = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;

    pnlTop = AddPanel(window, {0, 0, kClientWidth, kTopHeight});
    lblLoadProgress = AddControl(pnlTop, L"STATIC", "Load Progress:", label, 0, {20, 8, 72, 13}, -1, font);
    pbProgress = AddControl(pnlTop, PROGRESS_CLASSW, "", PBS_SMOOTH, 0, {20, 28, 302, 25}, -1, font);
    // A plain blue bar: the visual style would draw its own colour over it.
    SetWindowTheme(pbProgress, L"", L"");
    SendMessageW(pbProgress, PBM_SETRANGE32, 0, 100);
    SendMessageW(pbProgress, PBM_SETSTEP, 1, 0);
    SendMessageW(pbProgress, PBM_SETBARCOLOR, 0, RGB(0, 0, 255));
    SendMessageW(pbProgress, PBM_SETPOS, 0, 0);
    lblPercent = AddControl(pnlTop, L"STATIC", "", label, 0, {330, 32, kPercentWidth, 13}, -1, font);
    // Right of "Load Progress:": what a run does with which device, and the firmware the device runs. A
    // long address or port path gives up its middle rather than its end.
    lblDeviceVersion = AddControl(pnlTop, L"STATIC", "", SS_RIGHT | SS_NOPREFIX | SS_PATHELLIPSIS, 0,
                                  {104, 8, 246, 13}, -1, font);
    SetLabelText(lblLoadProgress, "Load Progress:", 72);
    SetLabelText(lblPercent, "0 %", kPercentWidth);

    pnlMiddle = AddPanel(window, {0, kTopHeight, kClientWidth, kMiddleHeight});
    chkUseBuiltin =
        AddControl(pnlMiddle, L"BUTTON", "Use the Firmware included with this updater:",
                   WS_TABSTOP | BS_AUTOCHECKBOX | BS_MULTILINE, 0, {20, 11, 162, 37}, kUseBuiltin, font);
    SendMessageW(chkUseBuiltin, BM_SETCHECK, BST_CHECKED, 0);
    btnChooseFile = AddControl(pnlMiddle, L"BUTTON", "Select file", button | WS_DISABLED, 0,
                               {233, 14, 117, 31}, kChooseFile, font);
    lblFirmwareVersion =
        AddControl(pnlMiddle, L"STATIC", "", label, 0, {46, 46, kFirmwareVersionWidth, 13}, -1, font);
    SetLabelText(lblFirmwareVersion, "- No firmware embedded -", kFirmwareVersionWidth);
    lblFileName =
        AddControl(pnlMiddle, L"STATIC", "", label | SS_PATHELLIPSIS, 0, {46, 62, 180, 14}, -1, font);
    // A drop-down list: the ports only, no free text. Its closed height is the selection field's, made 21.
    cbbSerialPort = AddControl(pnlMiddle, WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
                               {20, 80, 197, 200}, kSerialPort, font);
    SendMessageW(cbbSerialPort, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), DpiScaled(15));
    btnUpdateCOM = AddControl(pnlMiddle, L"BUTTON", "Update on COM port", button | BS_MULTILINE, 0,
                              {233, 66, 117, 49}, kUpdateCOM, font);
    // The line runs behind "OR": both clip their siblings and "OR" is on top.
    shpLine2 =
        AddControl(pnlMiddle, L"STATIC", "", SS_BLACKRECT | WS_CLIPSIBLINGS, 0, {20, 136, 329, 1}, -1, font);
    pnlOR = AddControl(pnlMiddle, L"STATIC", "OR", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX | WS_CLIPSIBLINGS,
                       0, {158, 121, 37, 33}, -1, font);
    SetWindowPos(pnlOR, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    edtIPAddress =
        AddControl(pnlMiddle, WC_IPADDRESSW, "", WS_TABSTOP, 0, {20, 160, 150, 21}, kIPAddress, font);
    SendMessageW(edtIPAddress, IPM_SETADDRESS, 0, 0);
    btnDiscover =
        AddControl(pnlMiddle, L"BUTTON", "Discover", button, 0, {233, 158, 80, 25}, kDiscover, font);
    lblPort = AddControl(pnlMiddle, L"STATIC", "", label, 0, {20, 192, 24, 13}, -1, font);
    SetLabelText(lblPort, "Port:", 24);
    edtPort = AddControl(pnlMiddle, L"EDIT", "10001", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                         {46, 189, 124, 21}, kPort, font);
    btnUpdateIP = AddControl(pnlMiddle, L"BUTTON", "Update at IP Address", button | BS_MULTILINE, 0,
                             {233, 189, 117, 49}, kUpdateIP, font);
    lblAddressProblem =
        AddControl(pnlMiddle, L"STATIC", "", SS_LEFT | SS_NOPREFIX, 0, {20, 213, 210, 28}, -1, font);
    ShowWindow(lblAddressProblem, SW_HIDE);

    pnlBottom = AddPanel(window, {0, kTopHeight + kMiddleHeight, kClientWidth, kBottomHeight});
    lblProgramVersion =
        AddControl(pnlBottom, L"STATIC", "", label, 0, {20, 12, kProgramVersionWidth, 13}, -1, font);
    SetLabelText(lblProgramVersion, "Program Version: x.y.z", kProgramVersionWidth);
    btnQuit = AddControl(pnlBottom, L"BUTTON", "Quit", button, 0, {275, 5, 75, 25}, kQuit, font);
}

void TFormUI::Command(int id, int code) {
    switch (id) {
    case kUseBuiltin:
        if (code == BN_CLICKED) {
            logic_.chkUseBuiltinClick();
        }
        break;
    case kChooseFile:
        if (code == BN_CLICKED) {
            logic_.btnChooseFileClick();
        }
        break;
    case kQuit:
        if (code == BN_CLICKED) {
            logic_.btnQuitClick();
        }
        break;
    case kDiscover:
        if (code == BN_CLICKED) {
            logic_.btnDiscoverClick();
        }
        break;
    case kUpdateCOM:
        if (code == BN_CLICKED) {
            logic_.ClickUpdateButton(EUpdateButton::COM);
        }
        break;
    case kUpdateIP:
        if (code == BN_CLICKED) {
            logic_.ClickUpdateButton(EUpdateButton::IP);
        }
        break;
    case kSerialPort:
        // Port descriptions are longer than the pick list is wide.
        if (code == CBN_DROPDOWN) {
            SendMessageW(cbbSerialPort, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(DpiScaled(250)), 0);
        }
        break;
    case kIPAddress:
        if (code == EN_CHANGE && !settingAddress_) {
            ipTextNotShown_.reset();
            ShowIPTextNotShown();
        }
        break;
    default:
        // Return and Escape (IDOK, IDCANCEL): the window has no default or cancel button.
        break;
    }
}

HWND TFormUI::Owner() const {
    return hwnd_ != nullptr && IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
}

void TFormUI::ShowMessage(const std::string& text) {
    ShowPlainMessage(Owner(), text);
}

bool TFormUI::AskYesNo(EPromptKind kind, const std::string& text, const std::string& instruction) {
    return AskYesNoQuestion(Owner(), kind, text, instruction, false);
}

bool TFormUI::AskYesNoDefaultNo(EPromptKind kind, const std::string& text, const std::string& instruction) {
    return AskYesNoQuestion(Owner(), kind, text, instruction, true);
}

void TFormUI::SetPortList(const std::vector<std::string>& entries, int selected) {
    SendMessageW(cbbSerialPort, CB_RESETCONTENT, 0, 0);
    for (const std::string& entry : entries) {
        SendMessageW(cbbSerialPort, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(entry).c_str()));
    }
    SendMessageW(cbbSerialPort, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int TFormUI::SelectedPortIndex() const {
    const LRESULT index = SendMessageW(cbbSerialPort, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

std::string TFormUI::IPAddressText() const {
    if (ipTextNotShown_) {
        return *ipTextNotShown_;
    }
    DWORD address = 0;
    if (SendMessageW(edtIPAddress, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)) == 4) {
        return std::to_string(FIRST_IPADDRESS(address)) + "." + std::to_string(SECOND_IPADDRESS(address)) +
               "." + std::to_string(THIRD_IPADDRESS(address)) + "." +
               std::to_string(FOURTH_IPADDRESS(address));
    }
    // A field left empty: the text as shown, which the run reports as no address.
    return GetText(edtIPAddress);
}

void TFormUI::SetIPAddressText(const std::string& text) {
    settingAddress_ = true;
    if (const auto address = PackedAddress(text)) {
        SendMessageW(edtIPAddress, IPM_SETADDRESS, 0, static_cast<LPARAM>(*address));
        ipTextNotShown_.reset();
    } else {
        SendMessageW(edtIPAddress, IPM_CLEARADDRESS, 0, 0);
        ipTextNotShown_ = text;
    }
    settingAddress_ = false;
    ShowIPTextNotShown();
}

void TFormUI::ShowIPTextNotShown() {
    if (!ipTextNotShown_) {
        ShowWindow(lblAddressProblem, SW_HIDE);
        return;
    }
    // The field holds four numbers only; the user sees here what an update would take instead.
    SetText(lblAddressProblem, "/IP:" + *ipTextNotShown_ + "\nis not shown: no IPv4 address");
    ShowWindow(lblAddressProblem, SW_SHOW);
}

std::string TFormUI::PortText() const {
    return GetText(edtPort);
}

void TFormUI::SetPortText(const std::string& text) {
    SetText(edtPort, text);
}

bool TFormUI::UseBuiltinChecked() const {
    return SendMessageW(chkUseBuiltin, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TFormUI::SetUseBuiltinChecked(bool checked) {
    SendMessageW(chkUseBuiltin, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TFormUI::SetChooseFileEnabled(bool enabled) {
    EnableWindow(btnChooseFile, enabled ? TRUE : FALSE);
}

void TFormUI::ShowFileLabel(const SChosenFileLabel& label) {
    ShowWindow(lblFileName, label.visible ? SW_SHOW : SW_HIDE);
    EnableWindow(lblFileName, label.enabled ? TRUE : FALSE);
    SetText(lblFileName, label.text);
}

void TFormUI::SetFirmwareVersionText(const std::string& text) {
    SetLabelText(lblFirmwareVersion, text, kFirmwareVersionWidth);
}

void TFormUI::SetDeviceVersionText(const std::string& text) {
    SetText(lblDeviceVersion, text);
}

void TFormUI::SetProgramVersionText(const std::string& text) {
    SetLabelText(lblProgramVersion, text, kProgramVersionWidth);
}

void TFormUI::HideMiddlePanel() {
    // The window keeps only its progress row and its bottom row, and sizes itself to them.
    ShowWindow(pnlMiddle, SW_HIDE);
    SetWindowPos(pnlBottom, nullptr, 0, DpiScaled(kTopHeight), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetClientSize(hwnd_, kClientWidth, kTopHeight + kBottomHeight);
}

void TFormUI::SetRunButtonsEnabled(bool enabled) {
    for (HWND button : {btnQuit, btnUpdateCOM, btnUpdateIP, btnDiscover}) {
        EnableWindow(button, enabled ? TRUE : FALSE);
    }
}

void TFormUI::SetProgress(int percent) {
    SendMessageW(pbProgress, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void TFormUI::SetPercentText(const std::string& text) {
    SetLabelText(lblPercent, text, kPercentWidth);
}

void TFormUI::ProcessPendingEvents() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours to take: the loop that waits for it gets it again.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (hwnd_ == nullptr || !IsDialogMessageW(hwnd_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

std::optional<std::string> TFormUI::ChooseFile(const std::string& current) {
    const std::wstring filters = FileFilters();
    const std::wstring defaultSuffix = WideFromUtf8(DefaultImageFileSuffix());
    std::wstring fileName = WideFromUtf8(current);
    fileName.resize(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = Owner();
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = fileName.data();
    dialog.nMaxFile = static_cast<DWORD>(fileName.size());
    dialog.lpstrTitle = L"Select Firmware Image File";
    dialog.lpstrDefExt = defaultSuffix.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_READONLY | OFN_DONTADDTORECENT | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) {
        return std::nullopt;
    }
    return Utf8FromWide(fileName.c_str());
}

std::optional<std::string> TFormUI::RunDiscoveryDialog() {
    TFormDiscoverLantronix dialog(discoverySourceFactory());
    return dialog.ShowModal(instance_, hwnd_);
}

void TFormUI::CloseWindow() {
    if (hwnd_ != nullptr) {
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
}

void TFormUI::EndProgram(int exitStatus) {
    // The loop sees the flag at its next message; an empty one wakes it. Before the loop has started,
    // main() sees TerminationRequested() and does not start it.
    ended_ = true;
    exitStatus_ = exitStatus;
    PostMessageW(nullptr, WM_NULL, 0, 0);
}
