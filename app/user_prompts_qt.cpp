#include "app/application_title.h"
#include "app/user_prompts.h"

#include <QApplication>
#include <QMessageBox>

EPromptAnswer CMessageBoxPrompts::Show(const TPrompt& prompt) {
    // A hidden window (with "Invisible") is no owner: the box then stands on its own.
    QWidget* owner = (parent_ != nullptr && parent_->isVisible()) ? parent_ : QApplication::activeWindow();
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    switch (prompt.kind) {
    case EPromptKind::Message:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case EPromptKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case EPromptKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case EPromptKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (prompt.instruction.isEmpty()) {
        box.setText(prompt.text);
    } else {
        box.setText(prompt.instruction);
        box.setInformativeText(prompt.text);
    }
    if (prompt.buttons == EPromptButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return EPromptAnswer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes ? EPromptAnswer::Yes : EPromptAnswer::No;
}
