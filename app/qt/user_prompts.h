#pragma once

#include "app/logic/prompt_kinds.h"

#include <QString>

class QWidget;

// One message box or question of the updater. Questions have Yes as their default button.
struct TPrompt {
    EPromptKind kind = EPromptKind::Message;
    EPromptButtons buttons = EPromptButtons::Ok;
    QString text;
    QString instruction; // a title line above the text; empty for most prompts
};

// Every message box and question of the updater goes through here, so that tests can answer them.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;

    // Shows the prompt and waits for the user. Anything but a click on Yes is not Yes.
    virtual EPromptAnswer Show(const TPrompt& prompt) = 0;
    // The window the prompts stand over while it is shown.
    virtual void SetOwner(QWidget* /*owner*/) {}

    // A plain message: the text and an OK button.
    void ShowMessage(const QString& text) { Show({EPromptKind::Message, EPromptButtons::Ok, text, {}}); }

    // A Yes/No question; true exactly when the answer is Yes.
    bool AskYesNo(EPromptKind kind, const QString& text, const QString& instruction = {}) {
        return Show({kind, EPromptButtons::YesNo, text, instruction}) == EPromptAnswer::Yes;
    }
    // The same with No as the default button.
    bool AskYesNoDefaultNo(EPromptKind kind, const QString& text, const QString& instruction = {}) {
        return Show({kind, EPromptButtons::YesNoDefaultNo, text, instruction}) == EPromptAnswer::Yes;
    }
};

// The real prompts: QMessageBox with the application title as caption, owned by parent (may be null).
class CMessageBoxPrompts : public IUserPrompts {
public:
    explicit CMessageBoxPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void SetOwner(QWidget* owner) override { parent_ = owner; }
    EPromptAnswer Show(const TPrompt& prompt) override;

private:
    QWidget* parent_;
};
