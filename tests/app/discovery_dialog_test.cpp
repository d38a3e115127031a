#include "app/qt/form_discover_lantronix.h"
#include "tests/app/app_test_support.h"
#include "tests/app/fake_discovery_source.h"
#include "ui_form_discover_lantronix.h"
#include "ui_form_ui.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

const TDiscoveredInterface k10_0_0_7{"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}};
const TDiscoveredInterface k192_168_1_50{"192.168.1.50", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

// Counts the events of one type that reach the watched object.
class CEventCounter : public QObject {
public:
    CEventCounter(QEvent::Type type, int& count) : type_(type), count_(count) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == type_) {
            ++count_;
        }
        // The base filter returns false, so the event is counted and still reaches the watched
        // object.
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
    int& count_;
};

class DiscoveryDialogTest : public testing::Test {
protected:
    std::unique_ptr<TFormDiscoverLantronix> MakeDialog(std::vector<std::vector<TDiscoveredInterface>> runs) {
        return std::make_unique<TFormDiscoverLantronix>(
            nullptr, std::make_unique<CFakeDiscovery>(std::move(runs), &runCount, &sourceDestroyed), prompts);
    }
    static QStringList Lines(TFormDiscoverLantronix& dialog) {
        QStringList lines;
        for (int i = 0; i < dialog.Controls().lstBox->count(); ++i) {
            lines << dialog.Controls().lstBox->item(i)->text();
        }
        return lines;
    }

    CScriptedPrompts prompts;
    int runCount = 0;
    bool sourceDestroyed = false;
};

TEST_F(DiscoveryDialogTest, ShowingRunsADiscoveryAndListsTheLinesSorted) {
    auto dialog = MakeDialog({{k192_168_1_50, k10_0_0_7}});
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("KESTA Ethernet Interface Discovery"));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    dialog->show();
    EXPECT_EQ(runCount, 1);
    EXPECT_EQ(Lines(*dialog), QStringList({QStringLiteral("10.0.0.7 at MAC 00:20:4a:00:00:01"),
                                           QStringLiteral("192.168.1.50 at MAC 0a:1b:2c:3d:4e:5f")}));
    EXPECT_FALSE(dialog->Controls().btnOK->isEnabled());
    EXPECT_TRUE(dialog->SelectedIP().empty());
}

// The window manager is asked for a title bar without buttons: Qt writes that Motif hint only for a
// customised title bar that names no button.
TEST_F(DiscoveryDialogTest, AsksForATitleBarWithoutButtons) {
    auto dialog = MakeDialog({{}});
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags &
                 (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                  Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint));
}

TEST_F(DiscoveryDialogTest, EscapeDoesNotCloseTheDialog) {
    auto dialog = MakeDialog({{k10_0_0_7}});
    int finished = 0;
    QObject::connect(dialog.get(), &QDialog::finished, [&finished] { ++finished; });
    dialog->show();
    for (QWidget* target :
         {static_cast<QWidget*>(dialog.get()), static_cast<QWidget*>(dialog->Controls().lstBox)}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        EXPECT_TRUE(dialog->isVisible()) << target->objectName().toStdString();
    }
    EXPECT_EQ(finished, 0);
    dialog->Controls().btnCancel->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(DiscoveryDialogTest, TopTextHasTheDialogsFontAndFitsItsPanel) {
    auto dialog = MakeDialog({{}});
    dialog->show();
    QLabel& text = *dialog->Controls().lbl1;
    EXPECT_EQ(text.font().family().toStdString(), dialog->font().family().toStdString());
    // QFontInfo describes the font really used, which can differ from the one requested.
    EXPECT_EQ(QFontInfo(text.font()).pixelSize(), QFontInfo(dialog->font()).pixelSize());
    // The panel is measured for Tahoma (or Wine's metric-compatible copy, which the program loads).
    if (QFontInfo(text.font()).family() != QStringLiteral("Tahoma")) {
        GTEST_SKIP() << "no Tahoma on this system (Debian: fonts-wine)";
    }
    // sizeHint is the room the whole text needs; a label smaller than that would cut it.
    const QSize needed = text.sizeHint();
    EXPECT_LE(needed.width(), text.width()) << "a line is cut at the right";
    EXPECT_LE(needed.height(), text.height()) << "a line is cut at the bottom";
    EXPECT_EQ(dialog->size(), QSize(329, 249));
}

TEST_F(DiscoveryDialogTest, OKOnALineSetsSelectedIP) {
    auto dialog = MakeDialog({{k192_168_1_50, k10_0_0_7}});
    dialog->show();
    dialog->Controls().lstBox->setCurrentRow(1);
    EXPECT_TRUE(dialog->Controls().btnOK->isEnabled());
    dialog->Controls().btnOK->click();
    EXPECT_EQ(dialog->SelectedIP(), "192.168.1.50");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(DiscoveryDialogTest, DoubleClickActsAsOKAndDoesNothingOnAnEmptyList) {
    auto empty = MakeDialog({{}});
    empty->show();
    empty->lstBoxDblClick();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->SelectedIP().empty());

    runCount = 0;
    auto dialog = MakeDialog({{k10_0_0_7}});
    dialog->show();
    dialog->Controls().lstBox->setCurrentRow(0);
    dialog->lstBoxDblClick();
    EXPECT_EQ(dialog->SelectedIP(), "10.0.0.7");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(DiscoveryDialogTest, NewRunEmptiesTheListAndDisablesOK) {
    auto dialog = MakeDialog({{k10_0_0_7}, {}});
    dialog->show();
    dialog->Controls().lstBox->setCurrentRow(0);
    ASSERT_TRUE(dialog->Controls().btnOK->isEnabled());
    dialog->Controls().btnDiscover->click();
    EXPECT_EQ(runCount, 2);
    EXPECT_EQ(dialog->Controls().lstBox->count(), 0);
    EXPECT_FALSE(dialog->Controls().btnOK->isEnabled());
}

TEST_F(DiscoveryDialogTest, FailedRunIsReportedAndTheDialogStaysUsable) {
    // No list is scripted, so the run started by show() throws; the message must reach the prompts
    // instead of leaving show().
    auto dialog = MakeDialog({});
    dialog->show();
    EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Getting adaptor information failed."});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Controls().lstBox->count(), 0);
    EXPECT_FALSE(dialog->Controls().btnOK->isEnabled());
    dialog.reset();
    EXPECT_TRUE(sourceDestroyed);
}

// Answers at once the first time; the second run takes as long as a discovery does and notes whether
// the dialog's thread turned its event loop meanwhile.
class CSlowDiscovery : public IDiscoverySource {
public:
    // The flag is atomic because the run reads it while the dialog's thread may be setting it.
    explicit CSlowDiscovery(const std::atomic<bool>& timerFired) : timerFired_(timerFired) {}

    std::vector<TDiscoveredInterface> Run() override {
        if (runs_++ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            firedDuringRun_ = timerFired_.load();
        }
        return {k10_0_0_7};
    }
    bool FiredDuringRun() const { return firedDuringRun_; }

private:
    const std::atomic<bool>& timerFired_;
    int runs_ = 0;
    bool firedDuringRun_ = false;
};

TEST_F(DiscoveryDialogTest, TheShownDialogKeepsPaintingWhileARunWaits) {
    std::atomic<bool> timerFired{false};
    auto owned = std::make_unique<CSlowDiscovery>(timerFired);
    // Ownership moves to the dialog on the next line; the reference stays usable as long as the
    // dialog lives.
    CSlowDiscovery& source = *owned;
    TFormDiscoverLantronix dialog(nullptr, std::move(owned), prompts);
    dialog.show();
    int paints = 0;
    CEventCounter counter(QEvent::Paint, paints);
    // Installed after show(), so painting done during the first run is not counted. The update()
    // that follows only queues a paint, which needs a turning event loop to arrive.
    dialog.installEventFilter(&counter);
    dialog.update();
    // 50 ms falls well inside the 600 ms run, so a dialog that blocked its own thread would leave
    // the flag false when the run reads it.
    QTimer::singleShot(50, [&timerFired] { timerFired = true; });
    dialog.Controls().btnDiscover->click();
    EXPECT_TRUE(source.FiredDuringRun()) << "the event loop turned while the run waited";
    EXPECT_GT(paints, 0) << "the dialog was painted during the run";
    EXPECT_EQ(Lines(dialog), QStringList({QStringLiteral("10.0.0.7 at MAC 00:20:4a:00:00:01")}));
}

// The updater window's Discover button with a dialog answered by a user.
class DiscoverButtonTest : public CFormFixture {
protected:
    // Clicks Discover; while the dialog is open, picks the first line when ok, else cancels.
    void DiscoverAndAnswer(bool ok) {
        // The click below does not return until the dialog is closed, so the answer is queued
        // beforehand and delivered by the dialog's event loop.
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<TFormDiscoverLantronix*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (ok) {
                dialog->Controls().lstBox->setCurrentRow(0);
                dialog->Controls().btnOK->click();
            } else {
                dialog->Controls().btnCancel->click();
            }
        });
        form->Controls().btnDiscover->click();
    }
};

TEST_F(DiscoverButtonTest, OKCopiesTheAddressAndCancelKeepsTheField) {
    TFormUI& window = Start({"/IP:10.1.1.1"});
    int runs = 0;
    int opened = 0;
    bool destroyed = false;
    window.discoverySourceFactory = [&]() -> std::unique_ptr<IDiscoverySource> {
        ++opened;
        return std::make_unique<CFakeDiscovery>(
            std::vector<std::vector<TDiscoveredInterface>>{{k192_168_1_50}}, &runs, &destroyed);
    };
    DiscoverAndAnswer(false);
    EXPECT_EQ(window.Controls().edtIPAddress->text(), QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(destroyed) << "each opening frees its dialog and discovery";

    runs = 0;
    destroyed = false;
    DiscoverAndAnswer(true);
    EXPECT_EQ(window.Controls().edtIPAddress->text(), QStringLiteral("192.168.1.50"));
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(prompts.Texts().empty());
}

} // namespace
