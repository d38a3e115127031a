#pragma once

#include "app/logic/prompt_kinds.h"

#include <string_view>
#include <windows.h>

// The updater's message boxes and questions on Windows, with the application title as caption.

// A plain message box: the text and an OK button. Waits for the user.
void ShowPlainMessage(HWND owner, std::string_view text);

// A Yes/No question with Yes as the default button (No when defaultNo); true exactly when the answer is
// Yes. With an instruction it is a task dialog whose main instruction that is; otherwise a message box.
bool AskYesNoQuestion(HWND owner, EPromptKind kind, std::string_view text, std::string_view instruction,
                      bool defaultNo);
