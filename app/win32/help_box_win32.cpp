#include "app/win32/help_box_win32.h"

#include "app/logic/application_title.h"
#include "app/win32/window_parts_win32.h"
#include "common/wide_text_win32.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kText = 101;
// Pixels at 96 dots per inch; the font and the lines' own sizes follow the screen.
constexpr int kMargin = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

// The text with Windows' line ends, which the text box and files on Windows expect.
std::string WithCrLf(std::string_view text) {
    std::string converted;
    for (const char character : text) {
        if (character == '\n') {
            converted += '\r';
        }
        converted += character;
    }
    return converted;
}

struct SHelpBox {
    std::wstring text;
    CFontHandle textFont;
    CFontHandle buttonFont;
};

// The size the text takes in the font: its widest line and all its lines.
SIZE TextExtent(HWND window, HFONT font, const std::wstring& text) {
    HDC context = GetDC(window);
    const HGDIOBJ previous = SelectObject(context, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(context, &metrics);
    SIZE extent{0, 0};
    std::size_t start = 0;
    int lines = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(L"\r\n", start), text.size());
        SIZE line{};
        GetTextExtentPoint32W(context, text.data() + start, static_cast<int>(end - start), &line);
        extent.cx = std::max(extent.cx, line.cx);
        ++lines;
        start = end + 2;
    }
    SelectObject(context, previous);
    ReleaseDC(window, context);
    extent.cy = lines * metrics.tmHeight;
    return extent;
}

void Layout(HWND dialog, SHelpBox& box) {
    SetText(dialog, kApplicationTitle);
    SetProgramIcon(dialog);
    const int margin = DpiScaled(kMargin);
    const int buttonWidth = DpiScaled(kButtonWidth);
    const int buttonHeight = DpiScaled(kButtonHeight);
    SIZE wanted = TextExtent(dialog, box.textFont.get(), box.text);
    // The text box's own frame and inner margins.
    wanted.cx += 2 * GetSystemMetrics(SM_CXEDGE) + DpiScaled(8);
    wanted.cy += 2 * GetSystemMetrics(SM_CYEDGE) + DpiScaled(4);

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    const int widest = (work.right - work.left) - (frame.right - frame.left) - 2 * margin;
    const int tallest = (work.bottom - work.top) - (frame.bottom - frame.top) - 3 * margin - buttonHeight;
    DWORD scrolling = 0;
    if (wanted.cy > tallest) {
        scrolling |= WS_VSCROLL;
        wanted.cx += GetSystemMetrics(SM_CXVSCROLL);
    }
    if (wanted.cx > widest) {
        scrolling |= WS_HSCROLL | ES_AUTOHSCROLL;
        wanted.cy += GetSystemMetrics(SM_CYHSCROLL);
    }
    const int width = std::min<int>(wanted.cx, widest);
    const int height = std::min<int>(wanted.cy, tallest);

    HWND text =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", box.text.c_str(),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | scrolling, margin,
                        margin, width, height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kText)),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(box.textFont.get()), FALSE);
    HWND ok =
        CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        margin + width - buttonWidth, 2 * margin + height, buttonWidth, buttonHeight, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(box.buttonFont.get()), FALSE);
    // SetClientSize counts in 96-dpi pixels; these are the screen's already.
    RECT client{0, 0, width + 2 * margin, height + 3 * margin + buttonHeight};
    AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    SetWindowPos(dialog, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow(dialog, nullptr);
    SetFocus(ok);
}

INT_PTR CALLBACK HelpBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Layout(dialog, *reinterpret_cast<SHelpBox*>(lParam));
        // The focus is on OK: Return and Escape close the box, and the text is not selected.
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDOK);
        }
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool WriteToRedirectedOutput(std::string_view text) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD kind = GetFileType(output);
    if (kind != FILE_TYPE_DISK && kind != FILE_TYPE_PIPE) {
        return false;
    }
    const std::string bytes = WithCrLf(text);
    for (std::size_t written = 0; written < bytes.size();) {
        DWORD count = 0;
        if (!WriteFile(output, bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &count,
                       nullptr) ||
            count == 0) {
            // The output went away half-way: what it got is all there is; the box would not help.
            return true;
        }
        written += count;
    }
    return true;
}

void ShowHelpBox(HINSTANCE instance, std::string_view text) {
    SHelpBox box{WideFromUtf8(WithCrLf(text)), MakeFixedPitchFont(-12), MakeTahoma(-11)};
    const std::vector<WORD> dialogTemplate =
        EmptyDialogTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0);
    DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE*>(dialogTemplate.data()), nullptr,
                            HelpBoxProc, reinterpret_cast<LPARAM>(&box));
}
