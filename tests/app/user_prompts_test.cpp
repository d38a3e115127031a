/*
 * Tests the real message boxes and the style that decides whether dialog buttons carry icons. A
 * message box blocks its caller, so the box tests queue a zero-delay timer first and then show the
 * prompt. The timer fires inside the box's own event loop, finds the box as the active modal
 * widget, reads or answers it, and its click lets the blocked call return. The style test needs no
 * such loop, because it looks at buttons that are never shown. All of this relies on a
 * QApplication that already exists when the tests run.
 */
#include "app/application_title.h"
#include "app/desktop_style.h"
#include "app/user_prompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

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
