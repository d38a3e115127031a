#include "app/logic/application_title.h"
#include "app/qt/desktop_style.h"
#include "app/qt/user_prompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// What a message box showed, read while it was open.
struct TShownBox {
    // Stays false if no message box was open when the timer fired; the other fields then hold only
    // their defaults, so a test asserts this one before it reads them.
    bool found = false;
    QString title;
    int width = 0;
    Qt::TextFormat textFormat = Qt::AutoText;
    QString text;
    QString informativeText;
    QFont textFont;
    QFont boxFont;
    QString defaultButton;
};

// Shows prompt through the real message boxes, reads the box while it is open and closes it with the
// button that answer names.
TShownBox ShowAndRead(const TPrompt& prompt, QMessageBox::StandardButton answer) {
    TShownBox shown;
    // Must be queued before Show, which returns only once the box is closed. The capture by
    // reference is sound because the timer fires while this function is still waiting in Show.
    QTimer::singleShot(0, [&shown, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        shown.found = true;
        shown.title = box->windowTitle();
        shown.width = box->width();
        shown.textFormat = box->textFormat();
        shown.text = box->text();
        shown.informativeText = box->informativeText();
        shown.boxFont = box->font();
        // The box does not hand out its text label, so the label is recognised by its text. If no
        // label matched, textFont would stay the default font.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (label->text() == box->text()) {
                shown.textFont = label->font();
            }
        }
        if (box->defaultButton() != nullptr) {
            shown.defaultButton = box->defaultButton()->text();
        }
        // The click comes last because it closes the box. The button must be one that the prompt
        // offers, since button() returns null for any other.
        box->button(answer)->click();
    });
    CMessageBoxPrompts prompts;
    prompts.Show(prompt);
    return shown;
}

// Measures in bold because a title bar may draw its caption bold, which normally needs more room
// than the plain font.
int BoldCaptionWidth(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(kApplicationTitle));
}

TEST(MessageBoxTest, ShortMessageLeavesRoomForTheWholeCaption) {
    const TShownBox shown =
        ShowAndRead({EPromptKind::Message, EPromptButtons::Ok, QStringLiteral("No file was chosen"), {}},
                    QMessageBox::Ok);
    ASSERT_TRUE(shown.found);
    // Compared with a literal, not with kApplicationTitle, so that an unintended change of the
    // constant is noticed here.
    EXPECT_EQ(shown.title, QStringLiteral("KESTA DALI Interface Firmware Updater"));
    // A title bar holds the caption beside an icon and up to three buttons.
    EXPECT_GE(shown.width, BoldCaptionWidth(shown.boxFont) + 100);
}

TEST(MessageBoxTest, TextIsShownAsItIsNeverAsMarkup) {
    // Holds a tag on purpose: with Qt::AutoText the box could take it for rich text and swallow
    // the tag.
    const QString text = QStringLiteral("Opening /tmp/<b>ports</b> failed");
    const TShownBox shown =
        ShowAndRead({EPromptKind::Message, EPromptButtons::Ok, text, {}}, QMessageBox::Ok);
    ASSERT_TRUE(shown.found);
    EXPECT_EQ(shown.textFormat, Qt::PlainText);
    EXPECT_EQ(shown.text, text);
}

TEST(MessageBoxTest, QuestionWithAnInstructionShowsItAsAHeadingAboveTheText) {
    const QString question = QStringLiteral("Do you really want to load a firmware downgrade?");
    const TShownBox shown = ShowAndRead(
        {EPromptKind::Confirmation, EPromptButtons::YesNo, question, QStringLiteral("Firmware downgrade.")},
        QMessageBox::Yes);
    ASSERT_TRUE(shown.found);
    // With an instruction the two swap places: the instruction becomes the main text and the
    // question moves to the informative text. Without one, the message itself is the main text.
    EXPECT_EQ(shown.text, QStringLiteral("Firmware downgrade."));
    EXPECT_EQ(shown.informativeText, question);
    EXPECT_TRUE(shown.textFont.bold());
    // QFontInfo gives the size really used; QFont::pixelSize() is -1 for a font whose size was set
    // in points.
    EXPECT_GT(QFontInfo(shown.textFont).pixelSize(), QFontInfo(shown.boxFont).pixelSize());
    EXPECT_EQ(shown.defaultButton, QStringLiteral("&Yes"));
}

TEST(MessageBoxTest, AnswersAreYesOnlyForYes) {
    CMessageBoxPrompts prompts;
    for (const auto& [button, expected] :
         {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        // A timer fires once, so each round queues its own before it asks. The init-capture copies
        // the structured binding, which a C++17 lambda cannot capture by its plain name.
        QTimer::singleShot(0, [button = button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(button)->click();
            }
        });
        EXPECT_EQ(prompts.AskYesNo(EPromptKind::Warning, QStringLiteral("Continue?")), expected);
    }
}

// A base style that, like Qt's generic Unix theme, puts icons on dialog buttons.
class CIconsOnButtonsStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style it is given.
    CIconsOnButtonsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

TEST(DesktopStyleTest, DialogButtonsCarryNoIconsWhereTheBaseStyleWouldAddThem) {
    struct TRow {
        const char* description;
        bool desktopStyle;
        bool iconExpected;
    };
    const TRow rows[] = {
        {"the base style alone adds icons", false, true},
        {"the application's style removes them", true, false},
    };
    for (const TRow& row : rows) {
        // Declared before the button box so that it is destroyed after it: setStyle does not take
        // ownership, and the box must not outlive its style.
        std::unique_ptr<QStyle> style;
        if (row.desktopStyle) {
            style = std::make_unique<CDesktopStyle>(new CIconsOnButtonsStyle);
        } else {
            style = std::make_unique<CIconsOnButtonsStyle>();
        }
        QDialogButtonBox buttons;
        // Set before the buttons are made, so that they are created under the style of this row.
        buttons.setStyle(style.get());
        buttons.setStandardButtons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok);
        for (QAbstractButton* button : buttons.buttons()) {
            EXPECT_EQ(!button->icon().isNull(), row.iconExpected) << row.description;
        }
    }
    // The rows above use styles of their own; this checks that the running application has the
    // desktop style installed as well.
    EXPECT_NE(dynamic_cast<CDesktopStyle*>(QApplication::style()), nullptr);
}

} // namespace

namespace {

// A box stands centred on the window it speaks for, and never with its top above the screen's: a box
// taller than a window at the top of the screen is moved down rather than centred. Also run on X under a
// window manager (app_message_boxes_under_a_window_manager), where a box left to Qt and icewm opened with its
// title bar above the screen.
TEST(MessageBoxPlacementTest, ABoxIsCentredOnItsOwnerAndKeptOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct TRow {
        const char* name;
        QPoint ownerAt;
        bool centred; // false: the owner is too close to the top for a centred box
    };
    const TRow rows[] = {
        {"a window in the middle of the screen", area.center() - QPoint(185, 60), true},
        {"a window at the screen's top", area.topLeft(), false},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget owner;
        owner.resize(370, 120);
        owner.move(row.ownerAt);
        owner.show();
        // Under a window manager the window is framed (and may be placed elsewhere) a moment after it is
        // shown; the box is measured against where the window then stands.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until &&
               (owner.windowHandle() == nullptr || !owner.windowHandle()->isExposed() ||
                owner.frameGeometry() == owner.geometry())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // Read a moment after the box is framed too (or after a second, without a window manager).
        QRect placed;
        QTimer reader;
        const auto shown = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> framed;
        QObject::connect(&reader, &QTimer::timeout, [&placed, &reader, &framed, shown] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            const auto now = std::chrono::steady_clock::now();
            if (box == nullptr) {
                return;
            }
            if (!framed &&
                (box->frameGeometry() != box->geometry() || now - shown >= std::chrono::seconds(1))) {
                framed = now;
            }
            if (!framed || now - *framed < std::chrono::milliseconds(200)) {
                return;
            }
            placed = box->frameGeometry();
            reader.stop();
            box->button(QMessageBox::Ok)->click();
        });
        reader.start(20);
        CMessageBoxPrompts prompts(&owner);
        prompts.ShowMessage(QStringLiteral("A message of some length, so that the box is wider than the "
                                           "window it speaks for.\nA second line.\nA third line.\nA fourth "
                                           "line.\nA fifth line, and the box is taller than the window."));
        ASSERT_FALSE(placed.isNull());
        EXPECT_GE(placed.top(), area.top());
        EXPECT_GE(placed.left(), area.left());
        EXPECT_LE(placed.bottom(), area.bottom());
        // Where the window manager put the window decides; a window at the top stays there.
        ASSERT_EQ(owner.frameGeometry().top() + owner.height() / 2 - placed.height() / 2 >= area.top(),
                  row.centred)
            << "the window stands at " << owner.frameGeometry().top();
        if (row.centred) {
            EXPECT_LE(std::abs(placed.center().x() - owner.frameGeometry().center().x()), 2) << placed.x();
            EXPECT_LE(std::abs(placed.center().y() - owner.frameGeometry().center().y()), 2) << placed.y();
        } else {
            // Where the frame is not yet known the box makes room for one as wide as its owner's.
            const int frameTop = owner.geometry().top() - owner.frameGeometry().top();
            EXPECT_LE(placed.top(), area.top() + frameTop) << "moved down just far enough";
        }
    }
}

} // namespace
