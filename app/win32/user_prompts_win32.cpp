#include "app/win32/user_prompts_win32.h"

#include "app/logic/application_title.h"
#include "common/wide_text_win32.h"

#include <algorithm>
#include <commctrl.h>
#include <string>

namespace {

UINT IconOf(EPromptKind kind) {
    switch (kind) {
    case EPromptKind::Information:
        return MB_ICONINFORMATION;
    case EPromptKind::Warning:
        return MB_ICONWARNING;
    case EPromptKind::Confirmation:
        return MB_ICONQUESTION;
    case EPromptKind::Message:
        break;
    }
    return 0;
}

// Centres this thread's next message box on its owner, within the owner's monitor: a box the system places
// itself stands in the middle of the screen, away from the window it speaks for. A hook procedure gets no
// context of its own, so the one placement under way is found through the thread.
class CCentredOnOwner {
public:
    explicit CCentredOnOwner(HWND owner) : owner_(owner) {
        if (owner_ != nullptr && current_ == nullptr) {
            hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
            current_ = hook_ != nullptr ? this : nullptr;
        }
    }
    ~CCentredOnOwner() { Unhook(); }
    CCentredOnOwner(const CCentredOnOwner&) = delete;
    CCentredOnOwner& operator=(const CCentredOnOwner&) = delete;

private:
    void Unhook() {
        if (hook_ != nullptr) {
            UnhookWindowsHookEx(hook_);
            hook_ = nullptr;
        }
        if (current_ == this) {
            current_ = nullptr;
        }
    }

    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        CCentredOnOwner* placement = current_;
        if (code != HCBT_ACTIVATE || placement == nullptr) {
            return CallNextHookEx(nullptr, code, wParam, lParam);
        }
        // The first window activated is the box itself; later ones are not ours to move.
        Centre(reinterpret_cast<HWND>(wParam), placement->owner_);
        placement->Unhook();
        return 0;
    }

    static void Centre(HWND box, HWND owner) {
        RECT boxRect{};
        RECT ownerRect{};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (!GetWindowRect(box, &boxRect) || !GetWindowRect(owner, &ownerRect) ||
            !GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return;
        }
        const RECT& area = monitor.rcWork;
        const LONG width = boxRect.right - boxRect.left;
        const LONG height = boxRect.bottom - boxRect.top;
        LONG left = (ownerRect.left + ownerRect.right) / 2 - width / 2;
        LONG top = (ownerRect.top + ownerRect.bottom) / 2 - height / 2;
        left = std::max(area.left, std::min(left, area.right - width));
        top = std::max(area.top, std::min(top, area.bottom - height));
        SetWindowPos(box, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    static thread_local CCentredOnOwner* current_;
    HWND owner_;
    HHOOK hook_ = nullptr;
};

thread_local CCentredOnOwner* CCentredOnOwner::current_ = nullptr;

} // namespace

void ShowPlainMessage(HWND owner, std::string_view text) {
    const CCentredOnOwner placement(owner);
    MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(kApplicationTitle).c_str(), MB_OK);
}

bool AskYesNoQuestion(HWND owner, EPromptKind kind, std::string_view text, std::string_view instruction,
                      bool defaultNo) {
    const std::wstring title = WideFromUtf8(kApplicationTitle);
    const UINT defaultButton = defaultNo ? MB_DEFBUTTON2 : MB_DEFBUTTON1;
    const std::wstring content = WideFromUtf8(text);
    if (!instruction.empty()) {
        const std::wstring mainInstruction = WideFromUtf8(instruction);
        TASKDIALOGCONFIG dialog{};
        dialog.cbSize = sizeof(dialog);
        dialog.hwndParent = owner;
        dialog.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
        dialog.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
        dialog.pszWindowTitle = title.c_str();
        dialog.pszMainIcon = TD_WARNING_ICON;
        dialog.pszMainInstruction = mainInstruction.c_str();
        dialog.pszContent = content.c_str();
        dialog.nDefaultButton = defaultNo ? IDNO : IDYES;
        int pressed = 0;
        if (SUCCEEDED(TaskDialogIndirect(&dialog, &pressed, nullptr, nullptr))) {
            return pressed == IDYES;
        }
        // Without the version 6 common controls there is no task dialog: the same question as a box.
        const std::wstring both = mainInstruction + L"\n\n" + content;
        const CCentredOnOwner placement(owner);
        return MessageBoxW(owner, both.c_str(), title.c_str(), MB_YESNO | defaultButton | IconOf(kind)) ==
               IDYES;
    }
    const CCentredOnOwner placement(owner);
    return MessageBoxW(owner, content.c_str(), title.c_str(), MB_YESNO | defaultButton | IconOf(kind)) ==
           IDYES;
}
