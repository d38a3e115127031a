// The window tests need one application object for the whole test program.

#include "app/qt/application.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A window that ends the program (an unattended run, a file command, a refused start) asks the application
// to quit. In the updater the program then ends; here the next test goes on in the same process, and
// every event loop it starts (a dialog's, a wait while painting) would return at once, because the quit
// request stays until an application event loop has run. So one short application loop runs after each
// test: it takes that request off, and delivers what the test left queued.
class CApplicationQuitReset : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& /*test*/) override {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The program's own application object: its style and fonts are what the tests look at.
    CApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    // The listener list takes ownership.
    testing::UnitTest::GetInstance()->listeners().Append(new CApplicationQuitReset);
    return RUN_ALL_TESTS();
}
