#include "app/logic/exit_status.h"
#include "app/logic/switches.h"
#include "app/logic/switches_help.h"
#include "app/logic/version_switch.h"
#include "app/qt/application.h"
#include "app/qt/display_check.h"
#include "app/qt/exception_report.h"
#include "app/qt/fatal_signal_report.h"
#include "app/qt/form_main.h"
#include "app/qt/form_ui.h"
#include "app/qt/progress_broadcast.h"
#include "app/qt/user_prompts.h"
#include "update/load_signals.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // The switches are read from the command line as given, before Qt takes its own options out of it.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CSwitches switches(arguments);
    // Before the application object, which needs a display: the switches can be read anywhere.
    if (AsksForSwitchesHelp(switches)) {
        std::cout << SwitchesHelp() << std::flush;
        return ExitSuccess;
    }
    if (AsksForVersion(switches)) {
        std::cout << VersionsText() << std::flush;
        return ExitSuccess;
    }
    if (const auto notice = MissingDisplayNotice(arguments)) {
        std::cerr << *notice << std::flush;
        return ExitUnexpectedError;
    }
    InstallFatalSignalReport();
    // Until a load has erased a device, SIGINT, SIGTERM and SIGHUP end the program at once; during a load
    // they wait until it has ended, and then end it at once again, with the status the run has earned.
    LoadSignals::Install(
        [](std::string_view signal) {
            return "didfwupdate: interrupted by " + std::string(signal) +
                   " while no device was being loaded.\n";
        },
        STDERR_FILENO,
        [](std::string_view signal) {
            return "didfwupdate: " + std::string(signal) +
                   " received after the load had ended; ending with the exit status of the update.\n";
        });

    std::optional<CDisplayOpenGuard> openingTheDisplay(std::in_place);
    CApplication application(argc, argv);
    openingTheDisplay.reset();
    CProgressBroadcast::HideStalledSessionBus();
    application.setApplicationName(QStringLiteral("didfwupdate"));
    // The updater window ends the program when it closes, also when it was never shown.
    application.setQuitOnLastWindowClosed(false);
    CMessageBoxPrompts prompts;
    application.SetPrompts(&prompts);

    std::optional<TFormMain> formMain;
    if (!RunReportingExceptions(prompts, [&] { formMain.emplace(prompts, switches); })) {
        return ExitUnexpectedError;
    }
    TFormUI& window = formMain->FormUI();
    if (window.TerminationRequested()) {
        return window.ExitStatus();
    }
    return application.exec();
}
