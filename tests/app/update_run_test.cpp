#include "support/loopback_listener.h"
#include "support/simulator_process.h"
#include "tests/app/app_test_support.h"
#include "ui_form_ui.h"

#include <QCloseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace {

// The updater window against a didfw-sim of the test's own.
class UpdateRunTest : public CFormFixture {
protected:
    // The new process is constructed before the pointer lets go of the old one, so loops call
    // simulator.reset() first; otherwise two simulators would share the same flash and log files
    // for a moment.
    CSimulatorProcess& StartSimulator(std::vector<std::string> options) {
        // Port 0 lets the system choose a free port, which TcpPort() reports afterwards, so tests
        // that run side by side do not collide.
        options.insert(options.end(),
                       {"--tcp", "127.0.0.1:0", "--flash", flashFile.string(), "--log", logFile.string()});
        simulator = std::make_unique<CSimulatorProcess>(options);
        return *simulator;
    }

    // The IP run's switches for the running simulator.
    std::vector<std::string> AtSimulator(std::vector<std::string> more = {}) const {
        // Needs a simulator that is already running, as the pointer is null before StartSimulator.
        // The first matching parameter wins in CSwitches, so another "/IP" or "/Port" in more
        // would have no effect.
        std::vector<std::string> switches{"/IP:127.0.0.1", "/Port:" + simulator->TcpPort()};
        switches.insert(switches.end(), more.begin(), more.end());
        return switches;
    }

    // The simulator's own check that its flash holds the image, as it would after a real load.
    bool FlashHolds(const std::filesystem::path& image) const {
        // Works on the flash file alone, in a separate run of the simulator, so a load counts only
        // once the device has written its flash to disk.
        return RunSimulator({"verify", "--flash", flashFile.string(), "--image", image.string()})
                   .exitStatus == 0;
    }

    bool RunButtonsEnabled() {
        auto& controls = form->Controls();
        return controls.btnQuit->isEnabled() && controls.btnUpdateCOM->isEnabled() &&
               controls.btnUpdateIP->isEnabled() && controls.btnDiscover->isEnabled();
    }

    // The folder comes from the base fixture, which is constructed before these initialisers run.
    std::filesystem::path flashFile = folder / "flash.bin";
    std::filesystem::path logFile = folder / "sim.log";
    // Null until StartSimulator. Members of this class are destroyed before those of the base, so
    // the simulator goes before the folder that holds its files.
    std::unique_ptr<CSimulatorProcess> simulator;
};

// The widgets at the end of a complete run; what the run asked, said and loaded is UpdaterDeviceRunTest's.
TEST_F(UpdateRunTest, IPRunLoadsTheEmbeddedImage) {
    StartSimulator({"--firmware-version", "3.3.0"});
    TFormUI& window = Start(AtSimulator());
    prompts.AnswerYes();
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    EXPECT_EQ(prompts.UnexpectedQuestions(), 0);
    EXPECT_EQ(window.Controls().pbProgress->value(), 100);
    EXPECT_EQ(window.Controls().lblPercent->text(), QStringLiteral("100 %"));
    EXPECT_EQ(window.Controls().lblDeviceVersion->text(),
              QStringLiteral("Device firmware: 3.4.0 (confirmed)"));
    EXPECT_TRUE(RunButtonsEnabled());
}

// When each paint of a widget came.
class CPaintTimes : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            times.push_back(std::chrono::steady_clock::now());
        }
        return QObject::eventFilter(watched, event);
    }
    std::vector<std::chrono::steady_clock::time_point> times;
};

// A device that says nothing keeps the run waiting 10 s for the mode switch. All that time the window
// paints what is asked of it (as after being uncovered) and shows what the run waits for. Also run under
// Xvfb on the X platform (app_window_paints_under_xvfb).
TEST_F(UpdateRunTest, TheWindowPaintsWhileASilentDeviceIsAwaited) {
    // Listens and never accepts: the connection opens, and nothing ever answers on it.
    const CLoopbackListener silent;
    const std::string where = "127.0.0.1:" + silent.PortText();
    TFormUI& window = Start({"/NoWarning", "/IP:127.0.0.1", "/Port:" + silent.PortText()});
    ASSERT_TRUE(window.isVisible()) << "shown by the start-up";
    CPaintTimes paints;
    window.installEventFilter(&paints);
    std::vector<QString> statuses;
    QTimer exposed;
    QObject::connect(&exposed, &QTimer::timeout, &window, [&] {
        window.update();
        statuses.push_back(window.Controls().lblDeviceVersion->text());
    });
    exposed.start(50);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    const auto end = std::chrono::steady_clock::now();
    exposed.stop();
    ASSERT_GE(end - start, std::chrono::seconds(10));

    std::vector<std::chrono::steady_clock::time_point> during{start};
    for (const auto paint : paints.times) {
        if (paint >= start && paint <= end) {
            during.push_back(paint);
        }
    }
    during.push_back(end);
    std::chrono::steady_clock::duration longest{};
    for (std::size_t index = 1; index < during.size(); ++index) {
        longest = std::max(longest, during[index] - during[index - 1]);
    }
    EXPECT_GE(during.size(), 50U) << "paints during the 10 s";
    EXPECT_LT(longest, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms without a paint";
    EXPECT_NE(
        std::ranges::count(statuses, QString::fromStdString("Asking " + where + " for its version\u2026")),
        0);
    EXPECT_EQ(prompts.Texts(),
              std::vector<std::string>{
                  "Could not switch to GL Protocol Mode. Aborting.\n\nNothing answered at " + where +
                  " within 10 s: is this the interface's address and port?\nDiscover finds the "
                  "interfaces on the local networks."});
}

TEST_F(UpdateRunTest, RepeatedPercentageDoesNothing) {
    TFormUI& window = Start();
    auto& controls = window.Controls();
    TFormUI::UpdateProgress(&window, 42);
    EXPECT_EQ(controls.pbProgress->value(), 42);
    EXPECT_EQ(controls.lblPercent->text(), QStringLiteral("42 %"));
    // A marker in place of the real text: if the second report of 42 still redrew the label, "42
    // %" would overwrite it.
    controls.lblPercent->setText(QStringLiteral("untouched"));
    TFormUI::UpdateProgress(&window, 42);
    EXPECT_EQ(controls.lblPercent->text(), QStringLiteral("untouched"));
    TFormUI::UpdateProgress(&window, 43);
    EXPECT_EQ(controls.lblPercent->text(), QStringLiteral("43 %"));
}

TEST_F(UpdateRunTest, CloseRequestDuringARunIsRefused) {
    StartSimulator({});
    TFormUI& window = Start(AtSimulator());
    // The window has to be visible for the isVisible check after the run to mean anything.
    window.show();
    // The window manager asks the window to close; the request arrives while the load processes events.
    prompts.OnShow([&](const TPrompt& prompt) {
        // In an IP run the damage warning comes before the load. An event posted while it is shown
        // waits in the queue until the load lets the window handle its events, and by then the run
        // is in progress. Qt owns the posted event and deletes it.
        if (prompt.kind == EPromptKind::Warning) {
            QCoreApplication::postEvent(&window, new QCloseEvent());
        }
    });
    prompts.AnswerYes();
    EXPECT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));
    // Had the load not handled the close request, it would be delivered here, with no run left to
    // refuse it, and the two checks below would fail.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.TerminationRequested());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(FlashHolds(imageFile));

    // Once the run has ended the window closes as usual.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.TerminationRequested());
}

} // namespace
