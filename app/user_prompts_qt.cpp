#include "app/application_title.h"
#include "app/user_prompts.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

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

// Centres the box on its owner (on the screen without one) and keeps its title bar on the screen. Left to
// themselves, some window managers open a box that is taller than the window above the screen's top edge,
// title bar and all. The frame the window manager adds is taken to be the owner's; a box without an owner
// leaves room for a title bar of a line's height and a half.
void PlaceOverOwner(QMessageBox& box, const QWidget* owner) {
    box.adjustSize();
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QMargins frame;
    if (owner != nullptr) {
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    } else {
        frame = QMargins(0, box.fontMetrics().height() * 3 / 2, 0, 0);
    }
    const QSize outerSize = box.size().grownBy(frame);
    const QPoint centre = owner != nullptr ? owner->frameGeometry().center() : area.center();
    const int left = std::clamp(centre.x() - outerSize.width() / 2, area.left(),
                                std::max(area.left(), area.right() + 1 - outerSize.width()));
    const int top = std::clamp(centre.y() - outerSize.height() / 2, area.top(),
                               std::max(area.top(), area.bottom() + 1 - outerSize.height()));
    // A top-level widget's position is that of its frame.
    box.move(left, top);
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
        box.setDefaultButton(QMessageBox::Yes);
    }
    MakeRoomForTheCaption(box);
    PlaceOverOwner(box, owner);
    const int answer = box.exec();
    if (prompt.buttons == EPromptButtons::Ok) {
        return EPromptAnswer::Ok;
    }
    return answer == QMessageBox::Yes ? EPromptAnswer::Yes : EPromptAnswer::No;
}
