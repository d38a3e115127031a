#include "app/user_prompts_win32.h"

#include "app/application_title.h"
#include "common/wide_text_win32.h"

#include <commctrl.h>
#include <string>

namespace {

// The result is or-ed into the message box style, so the 0 for a plain message adds no icon.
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

} // namespace

void ShowPlainMessage(HWND owner, std::string_view text) {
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
        return MessageBoxW(owner, both.c_str(), title.c_str(), MB_YESNO | defaultButton | IconOf(kind)) ==
               IDYES;
    }
    return MessageBoxW(owner, content.c_str(), title.c_str(), MB_YESNO | defaultButton | IconOf(kind)) ==
           IDYES;
}
