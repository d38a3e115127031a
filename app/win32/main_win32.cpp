// didfwupdate.exe: the updater window on Windows.

#include "app/logic/error_report.h"
#include "app/logic/exit_status.h"
#include "app/logic/switches.h"
#include "app/logic/switches_help.h"
#include "app/logic/version_switch.h"
#include "app/win32/form_ui_win32.h"
#include "app/win32/help_box_win32.h"
#include "app/win32/user_prompts_win32.h"
#include "common/wide_text_win32.h"

#include <commctrl.h>
#include <memory>
#include <optional>
#include <shellapi.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The command line as the platform splits it (double quotes group a parameter), in UTF-8, without the
// program's own name.
std::vector<std::string> CommandLineParameters() {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> split(CommandLineToArgvW(GetCommandLineW(), &count),
                                                              &LocalFree);
    std::vector<std::string> parameters;
    for (int index = 1; split && index < count; ++index) {
        parameters.push_back(Utf8FromWide(split.get()[index]));
    }
    return parameters;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    const CSwitches switches(CommandLineParameters());
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&controls);
    // "didfwupdate.exe /? > help.txt" writes the help there; from the desktop or a console it is a box.
    if (AsksForSwitchesHelp(switches)) {
        if (!WriteToRedirectedOutput(SwitchesHelp())) {
            ShowHelpBox(instance, SwitchesHelp());
        }
        return ExitSuccess;
    }
    if (AsksForVersion(switches)) {
        const std::string versions = VersionsText();
        if (!WriteToRedirectedOutput(versions + "\n")) {
            ShowPlainMessage(nullptr, versions);
        }
        return ExitSuccess;
    }

    const auto show = [](const std::string& text) { ShowPlainMessage(nullptr, text); };
    std::optional<TFormUI> window;
    if (!RunReportingErrors(show, [&] { window.emplace(instance); })) {
        return ExitUnexpectedError;
    }
    // A failure here (the port list, say) is reported and the window stays open for the user.
    RunReportingErrors(show, [&] { window->ProcessStartup(switches); });
    if (window->TerminationRequested()) {
        return window->ExitStatus();
    }
    return window->RunMessageLoop();
}
