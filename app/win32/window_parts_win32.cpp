/*
 * Supplies the pieces from which dialogs are built in code: an empty template gives the bare
 * window, AddControl and AddPanel fill it, and SetClientSize gives it its size, which must be
 * final before CenterWindow reads it. Sizes from the layout pass through DpiScaled, whose factor
 * is fixed at its first use. Fonts go to the caller as owning handles, while controls and panels
 * merely use the font or brush they are given, so those must outlive them. Text is UTF-8 for
 * callers and UTF-16 at the system calls.
 */
#include "app/win32/window_parts_win32.h"

#include "common/wide_text_win32.h"

#include <tuple>

namespace {

constexpr wchar_t kPanelClass[] = L"DIDFWUpdatePanel";

// The parent's result must be returned as well as the message sent: the WM_CTLCOLOR messages
// answer with the brush for the control's background, and some notifications are decided by their
// result.
LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        // The dialog that holds the panel handles every control, wherever it sits.
        return SendMessageW(GetParent(panel), message, wParam, lParam);
    case WM_ERASEBKGND: {
        // AddPanel stores the brush here only after the window exists, so an erase during creation
        // finds null and uses the dialog face colour.
        auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(panel, GWLP_USERDATA));
        RECT area{};
        GetClientRect(panel, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area,
                 brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
        // Nonzero tells Windows that the background is done.
        return 1;
    }
    default:
        return DefWindowProcW(panel, message, wParam, lParam);
    }
}

// A class is registered once per instance, so the second and later panels return early here.
void RegisterPanelClass(HINSTANCE instance) {
    WNDCLASSEXW panelClass{};
    if (GetClassInfoExW(instance, kPanelClass, &panelClass)) {
        return;
    }
    // No background brush is set in the class, because PanelProc paints each panel with its own.
    panelClass.cbSize = sizeof(panelClass);
    panelClass.lpfnWndProc = PanelProc;
    panelClass.hInstance = instance;
    panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panelClass.lpszClassName = kPanelClass;
    RegisterClassExW(&panelClass);
}

} // namespace

int DpiScaled(int pixels) {
    // Measured once, at the first call, and kept for the life of the process, so all windows share
    // one scale.
    static const int dpi = [] {
        HDC screen = GetDC(nullptr);
        const int dotsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        ReleaseDC(nullptr, screen);
        return dotsPerInch > 0 ? dotsPerInch : 96;
    }();
    // MulDiv rounds to the nearest whole number and keeps the sign: at 120 dpi a width of 100
    // becomes 125, and a font height of -11 becomes -14 (from -13.75).
    return MulDiv(pixels, dpi, 96);
}

CFontHandle MakeTahoma(int height) {
    LOGFONTW font{};
    font.lfHeight = DpiScaled(height);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    return CFontHandle(CreateFontIndirectW(&font));
}

CFontHandle MakeFixedPitchFont(int height) {
    LOGFONTW font{};
    font.lfHeight = DpiScaled(height);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    // Where there is no Consolas the font mapper takes another font of fixed pitch.
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy_s(font.lfFaceName, L"Consolas");
    return CFontHandle(CreateFontIndirectW(&font));
}

// The control count stays zero. The style must not contain DS_SETFONT, as the dialog manager would
// then read a font size and name after the title, where this template ends.
std::vector<WORD> EmptyDialogTemplate(DWORD style, DWORD extendedStyle) {
    // DLGTEMPLATE, then three empty words: no menu, the standard dialog class, no title (set later).
    std::vector<WORD> words((sizeof(DLGTEMPLATE) + 1) / sizeof(WORD) + 3, 0);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words.data());
    dialog->style = style;
    dialog->dwExtendedStyle = extendedStyle;
    return words;
}

HWND AddControl(HWND parent, const wchar_t* windowClass, std::string_view text, DWORD style,
                DWORD extendedStyle, const TPlace& place, int id, HFONT font) {
    // Must stay alive across the creation call, which gets a pointer into it.
    const std::wstring wide = WideFromUtf8(text);
    HWND control =
        CreateWindowExW(extendedStyle, windowClass, wide.c_str(), WS_CHILD | WS_VISIBLE | style,
                        DpiScaled(place.left), DpiScaled(place.top), DpiScaled(place.width),
                        DpiScaled(place.height), parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    // The control does not take over the font: the caller keeps the handle until the control is
    // gone. Without a font the control draws in the system font.
    if (control != nullptr && font != nullptr) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return control;
}

// The brush is only borrowed, since nothing here deletes it; it must live as long as the panel may
// be painted.
HWND AddPanel(HWND parent, const TPlace& place, HBRUSH background) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    RegisterPanelClass(instance);
    // WS_EX_CONTROLPARENT: the dialog's Tab key walks into the panel's controls.
    HWND panel =
        CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                        DpiScaled(place.left), DpiScaled(place.top), DpiScaled(place.width),
                        DpiScaled(place.height), parent, nullptr, instance, nullptr);
    SetWindowLongPtrW(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(background));
    return panel;
}

void SetClientSize(HWND window, int width, int height) {
    // Starts as the wanted client area and is grown by the frame. With borders of 3 pixels, a
    // width of 400 becomes left -3 and right 403, hence 406 as the difference. FALSE stands for a
    // window without a menu bar.
    RECT frame{0, 0, DpiScaled(width), DpiScaled(height)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetProgramIcon(HWND window) {
    const HINSTANCE program = GetModuleHandleW(nullptr);
    // Shared icons belong to the system, which frees them with the program.
    for (const auto& [which, width, height] :
         {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
        // Each icon is loaded at the size the system uses for it, so that Windows need not stretch
        // one into the other.
        HANDLE icon = LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(width),
                                 GetSystemMetrics(height), LR_SHARED);
        if (icon != nullptr) {
            SendMessageW(window, WM_SETICON, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(icon));
        }
    }
}

void CenterWindow(HWND window, HWND owner) {
    RECT around{};
    // A hidden owner counts as none. The last test also fills the rectangle, so the work area
    // replaces it only when there is no usable owner.
    if (owner == nullptr || !IsWindowVisible(owner) || !GetWindowRect(owner, &around)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    }
    RECT own{};
    GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int left = around.left + (around.right - around.left - width) / 2;
    const int top = around.top + (around.bottom - around.top - height) / 2;
    // A window larger than its owner can come out negative: an owner from 100 to 500 and a width
    // of 800 give 100 + (400 - 800) / 2 = -100, which becomes 0.
    SetWindowPos(window, nullptr, left < 0 ? 0 : left, top < 0 ? 0 : top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetText(HWND window, std::string_view text) {
    SetWindowTextW(window, WideFromUtf8(text).c_str());
}

std::string GetText(HWND window) {
    // One character more than the length, for the terminating null that GetWindowTextW writes.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    // Cut to what was really copied, since the length asked for beforehand may be larger than the
    // text. An empty text or a failed call gives an empty string.
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return Utf8FromWide(text);
}

void SetLabelText(HWND label, std::string_view text, int layoutWidth) {
    const std::wstring wide = WideFromUtf8(text);
    SetWindowTextW(label, wide.c_str());
    HDC context = GetDC(label);
    // A fresh device context has the system font, so the label's own font must be selected before
    // measuring. The previous one goes back before the context is released.
    const HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(context, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(context, previous);
    ReleaseDC(label, context);
    RECT place{};
    GetWindowRect(label, &place);
    MapWindowPoints(nullptr, GetParent(label), reinterpret_cast<POINT*>(&place), 2);
    const int width = DpiScaled(layoutWidth);
    // The measured extent is already in screen pixels, so it is compared with the scaled layout
    // width: a layout width of 100 at 120 dpi gives 125, or 140 if the text needs 140. A shorter
    // text later brings the label back to 125.
    SetWindowPos(label, nullptr, 0, 0, extent.cx > width ? extent.cx : width, place.bottom - place.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
