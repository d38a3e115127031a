#include "app/application_title.h"
#include "app/user_prompts.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// Window managers cut a caption that is wider than the box's title bar leaves room for, and Qt sizes a
// message box to its text only. The box is made at least as wide as the caption in a bold title font
// plus room for the title bar's icon and buttons, so the application title is always shown whole.
void MakeRoomForTheCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 8 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

// The main instruction of a question stands above its text as a heading, as the desktop's task dialogs
// show it.
void ShowAsHeading(QMessageBox& box, const QString& instruction) {
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == instruction) {
            QFont heading = label->font();
            heading.setBold(true);
            if (heading.pointSizeF() > 0) {
                heading.setPointSizeF(heading.pointSizeF() * 1.25);
            } else {
                heading.setPixelSize(heading.pixelSize() * 5 / 4);
            }
            label->setFont(heading);
            return;
        }
    }
}

} // namespace

EPromptAnswer CMessageBoxPrompts::Show(const TPrompt& prompt) {
    // A hidden window (with "Invisible") is no owner: the box then stands on its own.
    QWidget* owner = (parent_ != nullptr && parent_->isVisible()) ? parent_ : QApplication::activeWindow();
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromUtf8(kApplicationTitle));
    // Messages carry paths and device replies, which must never be taken for markup.
    box.setTextFormat(Qt::PlainText);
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
        ShowAsHeading(box, prompt.instruction);
    }
    if (prompt.buttons == EPromptButtons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    } else {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(prompt.buttons == EPromptButtons::YesNoDefaultNo ? QMessageBox::No
                                                                              : QMessageBox::Yes);
    }
    MakeRoomForTheCaption(box);
    const int answer = box.exec();
    if (prompt.buttons == EPromptButtons::Ok) {
        return EPromptAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? EPromptAnswer::Yes : EPromptAnswer::No;
}
