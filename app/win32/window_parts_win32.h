#pragma once

// What the Win32 windows of the updater are built from: fonts and brushes that free themselves, an empty
// dialog template whose controls are placed in code, controls at exact pixel places, and panels.

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#include <windows.h>

struct CGdiObjectDelete {
    void operator()(HGDIOBJ object) const noexcept {
        if (object != nullptr) {
            DeleteObject(object);
        }
    }
};
using CFontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, CGdiObjectDelete>;
using CBrushHandle = std::unique_ptr<std::remove_pointer_t<HBRUSH>, CGdiObjectDelete>;

// The layouts count in pixels of a 96 dpi screen. The programs tell Windows in their manifest that they
// scale themselves to the screen's dots per inch (as Windows set them when the user logged on), so Windows
// does not stretch their windows into a blur: every place, size and font height goes through DpiScaled.
// At 96 dpi it changes nothing.
int DpiScaled(int pixels);

// Tahoma of the given character height in layout pixels (negative, as a LOGFONT height: 8 pt is -11).
CFontHandle MakeTahoma(int height);

// A fixed-pitch font of the given character height in layout pixels, for text laid out in columns.
CFontHandle MakeFixedPitchFont(int height);

// A place in layout pixels relative to the parent's client area.
struct TPlace {
    int left;
    int top;
    int width;
    int height;
};

// A dialog template without controls: the controls are made in code at pixel places, because a template
// places them in dialog units, which follow the font and would not land on the pixels that the layout
// gives. The size is set afterwards (SetClientSize).
std::vector<WORD> EmptyDialogTemplate(DWORD style, DWORD extendedStyle);

// A child control of the given window class, with the font, visible.
HWND AddControl(HWND parent, const wchar_t* windowClass, std::string_view text, DWORD style,
                DWORD extendedStyle, const TPlace& place, int id, HFONT font);

// A panel: a plain child window that holds controls, paints with the given brush (none: the dialog face
// colour) and hands its controls' notifications to its parent, so that the dialog sees them all.
HWND AddPanel(HWND parent, const TPlace& place, HBRUSH background = nullptr);

// Makes the window's client area exactly width × height layout pixels, keeping its position.
void SetClientSize(HWND window, int width, int height);

// Gives a top-level window the program's icon (its icon resource 1) for its title bar and taskbar button.
void SetProgramIcon(HWND window);

// Puts the window in the middle of owner (null: of the screen's work area).
void CenterWindow(HWND window, HWND owner);

void SetText(HWND window, std::string_view text);

// Sets a one-line label's text and widens it to the text, as a label that sizes itself does: the layout's
// widths fit the text in Tahoma, and a substitute font (Wine's) may need more. Never narrower than
// layoutWidth (in layout pixels).
void SetLabelText(HWND label, std::string_view text, int layoutWidth);
std::string GetText(HWND window);
