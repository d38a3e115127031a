/*
 * Checks that progress reports leave the window as D-Bus signals, one for each new percentage. The
 * test starts a private bus and opens two connections to it, one handed to the window for sending
 * and one that listens, so the signals travel over a real bus. A load against the simulator then
 * moves the bar, and the receiver collects what arrives while the event loop runs. The last test
 * shows that the bar works without this setup.
 */
#include "support/simulator_process.h"
#include "tests/app/app_test_support.h"
#include "tests/app/progress_broadcast_receiver.h"
#include "ui_form_ui.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdio>

namespace {

// A session bus of the test's own, so nothing reaches the desktop's bus.
class CPrivateBus {
public:
    // With --fork the daemon goes into the background after printing its address and then its
    // process id, one per line, so the lines must be read in that order. If it cannot be started,
    // the address stays empty and the test skips itself.
    CPrivateBus() {
        FILE* output = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
        if (output == nullptr) {
            return;
        }
        char line[512];
        if (std::fgets(line, sizeof line, output) != nullptr) {
            // fgets keeps the line break, which must not become part of the address.
            address_ = QString::fromLatin1(line).trimmed();
        }
        if (std::fgets(line, sizeof line, output) != nullptr) {
            pid_ = std::atoi(line);
        }
        // Waits for the launching shell only; the daemon lives on and is ended through pid_.
        pclose(output);
    }
    ~CPrivateBus() {
        // The check matters: kill with 0 would signal the whole process group of the test.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
        }
    }
    // A copy would signal the same process id a second time.
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    const QString& Address() const { return address_; }

private:
    QString address_;
    int pid_ = 0;
};

using ProgressBroadcastTest = CFormFixture;

TEST_F(ProgressBroadcastTest, EveryNewPercentageOfARunIsSignalledOnce) {
    CPrivateBus bus;
    if (bus.Address().isEmpty()) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    // Connections are kept by Qt under these names, so two names give two separate connections
    // even though the address is the same.
    QDBusConnection sender = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("updater"));
    QDBusConnection listener = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("listener"));
    ASSERT_TRUE(sender.isConnected());
    ASSERT_TRUE(listener.isConnected());
    CProgressBroadcastReceiver receiver;
    // The empty service name accepts the signal from whichever connection sends it, since the
    // sender registers no name here.
    ASSERT_TRUE(listener.connect(QString(), QStringLiteral("/DIDFWUpdate"),
                                 QStringLiteral("com.kesta.DIDFWUpdate"), QStringLiteral("DIDFWUpdateWinMsg"),
                                 &receiver, SLOT(Receive(int))));

    CSimulatorProcess simulator({"--tcp", "127.0.0.1:0"});
    TFormUI& window = Start({"/NoWarning", "/QUIT", "/IP:127.0.0.1", "/Port:" + simulator.TcpPort()});
    // Has to happen before the first report, or that report would not go to the private bus.
    window.SetProgressBroadcast(CProgressBroadcast(sender));
    // Reports of the position the bar shows already send nothing.
    TFormUI::UpdateProgress(&window, 0);
    ASSERT_TRUE(window.btnUpdateUniversalClick(window.Controls().btnUpdateIP));

    QElapsedTimer waited;
    waited.start();
    // Signals are delivered by the event loop, so it is kept turning until 100 arrives or five
    // seconds have passed.
    while ((receiver.percentages.empty() || receiver.percentages.back() != 100) && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ASSERT_FALSE(receiver.percentages.empty());
    EXPECT_EQ(receiver.percentages.back(), 100);
    EXPECT_NE(receiver.percentages.front(), 0) << "the bar stood at 0 already";
    // A strict rise shows both order and absence of repeats: 3, 3 would fail just as 4, 3 would.
    for (std::size_t i = 1; i < receiver.percentages.size(); ++i) {
        EXPECT_GT(receiver.percentages[i], receiver.percentages[i - 1]) << "signal " << i;
    }
    EXPECT_LE(receiver.percentages.size(), 100U);

    // A repeated 100 is no change: nothing more is sent.
    const std::size_t count = receiver.percentages.size();
    TFormUI::UpdateProgress(&window, 100);
    // Gives a wrongly sent signal time to arrive before the count is compared.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(receiver.percentages.size(), count);

    QDBusConnection::disconnectFromBus(QStringLiteral("updater"));
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
}

TEST_F(ProgressBroadcastTest, WithoutABusNothingFails) {
    TFormUI& window = Start();
    // The bar must take the value even though no broadcast was set up by this test.
    TFormUI::UpdateProgress(&window, 7);
    EXPECT_EQ(window.Controls().pbProgress->value(), 7);
}

} // namespace
