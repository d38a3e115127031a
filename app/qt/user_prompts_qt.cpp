#include "app/logic/application_title.h"
#include "app/qt/user_prompts.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QTimer>
#include <algorithm>
#include <chrono>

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

// The frame a window manager puts around a window: none while it is not known yet.
QMargins FrameOf(const QWidget& window) {
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// A message box centred on its owner (on the screen without one), with its title bar on the screen. Left
// to themselves, some window managers open a box that is taller than a window at the top of the screen
// with its title bar above the screen's edge. The box is placed as it is shown, when it has its final size
// but no frame yet: the frame is taken to be its owner's (a title bar of a line and a half without one).
// Once the window manager has framed it, its place is corrected to the frame it really has.
class CPlacedMessageBox : public QMessageBox {
public:
    explicit CPlacedMessageBox(QWidget* owner) : QMessageBox(owner), owner_(owner) {
        framed_.setInterval(20);
        connect(&framed_, &QTimer::timeout, this, [this] {
            const bool known = FrameOf(*this) != QMargins();
            if (known || std::chrono::steady_clock::now() >= framedBy_) {
                framed_.stop();
            }
            if (known) {
                const QPoint place = Place(frameGeometry().size());
                if (frameGeometry().topLeft() != place) {
                    move(place);
                }
            }
        });
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (event->spontaneous()) {
            return;
        }
        const QMargins frame =
            owner_ != nullptr ? FrameOf(*owner_) : QMargins(0, fontMetrics().height() * 3 / 2, 0, 0);
        // Qt places a window whose frame it does not know yet by its inside.
        move(Place(size().grownBy(frame)) + QPoint(frame.left(), frame.top()));
        framedBy_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        framed_.start();
    }

private:
    // Where the frame's top left corner goes for a box of this outer size.
    QPoint Place(QSize outer) const {
        const QScreen* shownOn = owner_ != nullptr ? owner_->screen() : QGuiApplication::primaryScreen();
        if (shownOn == nullptr) {
            return pos();
        }
        const QRect area = shownOn->availableGeometry();
        const QPoint centre = owner_ != nullptr ? owner_->frameGeometry().center() : area.center();
        return {std::clamp(centre.x() - outer.width() / 2, area.left(),
                           std::max(area.left(), area.right() + 1 - outer.width())),
                std::clamp(centre.y() - outer.height() / 2, area.top(),
                           std::max(area.top(), area.bottom() + 1 - outer.height()))};
    }

    const QWidget* owner_;
    QTimer framed_;
    std::chrono::steady_clock::time_point framedBy_;
};

} // namespace

EPromptAnswer CMessageBoxPrompts::Show(const TPrompt& prompt) {
    // A hidden window (with "Invisible") is no owner: the box then stands on its own.
    QWidget* owner = (parent_ != nullptr && parent_->isVisible()) ? parent_ : QApplication::activeWindow();
    CPlacedMessageBox box(owner);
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
