// The look at the session bus before the progress broadcast uses it: a bus that does not answer is
// skipped within the time-out instead of holding the window.
#include "app/qt/progress_broadcast.h"
#include "app/qt/session_bus_probe.h"
#include "tests/app/app_test_support.h"
#include "tests/app/fake_session_bus.h"
#include "ui_form_ui.h"

#include <chrono>
#include <optional>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

TEST(SessionBusProbeTest, OnlyABusThatAnswersIsUsed) {
    CTemporaryFolder folder;
    const CFakeSessionBus silent((folder / "silent").string(), false);
    const CFakeSessionBus answering((folder / "answering").string(), true);
    const std::string abstractName = "didfw-test-bus-" + std::to_string(::getpid());
    const CFakeSessionBus abstract(abstractName, true, true);
    const std::string missing = "unix:path=" + (folder / "missing").string();
    struct TRow {
        const char* name;
        std::string addresses;
        std::optional<std::string> expected;
    };
    const TRow rows[] = {
        {"no socket there", missing, std::nullopt},
        {"accepts and never answers", silent.Address(), std::nullopt},
        {"answers", answering.Address(), answering.Address()},
        {"an abstract socket that answers", abstract.Address(), abstract.Address()},
        {"the first of a list that answers", missing + ";" + answering.Address(), answering.Address()},
        {"a transport that is not tried", "tcp:host=127.0.0.1,port=1", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const TRow& row : rows) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(FirstAnsweringBusAddress(row.addresses, milliseconds(300)), row.expected) << row.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(300 + 700))
            << row.name << ": within the time-out";
    }
    EXPECT_GE(silent.Connections(), 1) << "the silent bus was asked";
}

// The window on a bus that accepts and never answers: making it never touches the bus, and its first
// progress report waits no longer than the time-out and sends nothing.
TEST(SessionBusProbeTest, AStalledBusCostsTheWindowOneShortWaitAtTheFirstReport) {
    CTemporaryFolder folder;
    const CFakeSessionBus stalled((folder / "bus").string(), false);
    ASSERT_EQ(::setenv("DBUS_SESSION_BUS_ADDRESS", stalled.Address().c_str(), 1), 0);
    CScriptedPrompts prompts;
    TFormUI window(prompts);
    EXPECT_EQ(stalled.Connections(), 0) << "the window was made without the bus";
    const auto started = std::chrono::steady_clock::now();
    TFormUI::UpdateProgress(&window, 5);
    TFormUI::UpdateProgress(&window, 6);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              CProgressBroadcast::kConnectTimeout + milliseconds(700));
    EXPECT_EQ(stalled.Connections(), 1) << "asked once, at the first report, and never again";
    EXPECT_EQ(window.Controls().pbProgress->value(), 6);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
