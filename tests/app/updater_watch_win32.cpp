// updater_watch.exe: runs didfwupdate.exe as a script would and reports what it saw, for the Linux-side Wine
// tests. It counts the progress broadcasts (the registered message "DIDFWUpdateWinMsg" posted to all
// top-level windows), answers every message box and task dialog of the updater with its first button (OK,
// or Yes) and notes their texts and whether each lay wholly inside the screen's work area, and prints the
// updater's exit status.
// Usage: updater_watch.exe [--hold-mutex] [--linger SECONDS] [--close-at PERCENT] [--no-output] PROGRAM
//                          [ARGUMENTS...]
//   --hold-mutex   holds the updater's single-instance mutex while the program runs
//   --linger       goes on answering for up to this long after the program has ended, until the updater
//                  that it started ("DeleteOld") has come and gone
//   --close-at     when the broadcast of this percentage comes, asks the updater's window to close (WM_CLOSE,
//                  then Alt+F4's WM_SYSCOMMAND SC_CLOSE) and says at the next broadcast whether it is still
//                  open
//   --no-output    starts the program without standard input, output and error, as the desktop starts it

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>
#include <windows.h>

namespace {

const wchar_t kApplicationTitle[] = L"KESTA DALI Interface Firmware Updater";

struct TWatch {
    UINT progressMessage = 0;
    std::vector<WPARAM> progress;
    std::set<HWND> answered;
    bool updaterWindowSeen = false;
    WPARAM closeAt = static_cast<WPARAM>(-1);
    HWND closedWindow = nullptr;
    bool closeReported = false;
};

// The updater's own window: the dialog with the application title that holds the Quit button.
BOOL CALLBACK FindUpdaterWindow(HWND window, LPARAM context) {
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    if (std::wcscmp(title, kApplicationTitle) != 0) {
        return TRUE;
    }
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (FindWindowExW(child, nullptr, nullptr, L"Quit") != nullptr) {
            *reinterpret_cast<HWND*>(context) = window;
            return FALSE;
        }
    }
    return TRUE;
}

std::string Utf8(const std::wstring& text) {
    std::string narrow(text.size() * 3 + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                           narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return narrow;
}

// Asked of the control itself: GetWindowTextW does not reach a text box of another process.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    const LRESULT length = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                        reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The texts of a dialog's static controls and text boxes, one after another.
BOOL CALLBACK CollectText(HWND child, LPARAM context) {
    auto& texts = *reinterpret_cast<std::wstring*>(context);
    if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 || _wcsicmp(ClassOf(child).c_str(), L"Edit") == 0) {
        const std::wstring text = WindowText(child);
        if (!text.empty()) {
            texts += (texts.empty() ? L"" : L"\n") + text;
        }
    }
    return TRUE;
}

BOOL CALLBACK AnswerDialog(HWND window, LPARAM context) {
    auto& watch = *reinterpret_cast<TWatch*>(context);
    if (!IsWindowVisible(window) || WindowText(window) != kApplicationTitle) {
        return TRUE;
    }
    if (ClassOf(window) != L"#32770") {
        return TRUE;
    }
    watch.updaterWindowSeen = true;
    // The updater's own window is a dialog too, but it has the Quit button; message boxes have none.
    if (FindWindowExW(window, nullptr, nullptr, L"Quit") != nullptr) {
        return TRUE;
    }
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (FindWindowExW(child, nullptr, nullptr, L"Quit") != nullptr) {
            return TRUE;
        }
    }
    if (!watch.answered.insert(window).second) {
        return TRUE;
    }
    std::wstring texts;
    EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    std::string line = Utf8(texts);
    std::string escaped;
    for (char character : line) {
        if (character == '\n') {
            escaped += "\\n";
        } else if (character != '\r') {
            escaped += character;
        }
    }
    RECT place{};
    GetWindowRect(window, &place);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const bool inside = place.left >= work.left && place.top >= work.top && place.right <= work.right &&
                        place.bottom <= work.bottom;
    std::printf("message %s\n", escaped.c_str());
    std::printf("message inside the work area: %s\n", inside ? "yes" : "no");
    std::fflush(stdout);
    const int button = GetDlgItem(window, IDYES) != nullptr ? IDYES : IDOK;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

LRESULT CALLBACK WatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = reinterpret_cast<TWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (watch != nullptr && message == watch->progressMessage && message != 0) {
        watch->progress.push_back(wParam);
        if (watch->closedWindow != nullptr && !watch->closeReported) {
            watch->closeReported = true;
            std::printf("window after close request: %s\n", IsWindow(watch->closedWindow) ? "open" : "gone");
            std::fflush(stdout);
        }
        if (wParam == watch->closeAt && watch->closedWindow == nullptr) {
            HWND updater = nullptr;
            EnumWindows(FindUpdaterWindow, reinterpret_cast<LPARAM>(&updater));
            if (updater != nullptr) {
                watch->closedWindow = updater;
                PostMessageW(updater, WM_CLOSE, 0, 0);
                PostMessageW(updater, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    for (wchar_t character : argument) {
        if (character == L'"') {
            quoted += L'\\';
        }
        quoted += character;
    }
    return quoted + L"\"";
}

void Pump(TWatch& watch) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
    EnumWindows(AnswerDialog, reinterpret_cast<LPARAM>(&watch));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    bool holdMutex = false;
    bool noOutput = false;
    int lingerSeconds = 0;
    TWatch watch;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::wcscmp(argv[first], L"--hold-mutex") == 0) {
            holdMutex = true;
        } else if (std::wcscmp(argv[first], L"--linger") == 0 && first + 1 < argc) {
            lingerSeconds = _wtoi(argv[++first]);
        } else if (std::wcscmp(argv[first], L"--no-output") == 0) {
            noOutput = true;
        } else if (std::wcscmp(argv[first], L"--close-at") == 0 && first + 1 < argc) {
            watch.closeAt = static_cast<WPARAM>(_wtoi(argv[++first]));
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: updater_watch.exe [--hold-mutex] [--linger SECONDS] [--close-at PERCENT] "
                     "[--no-output] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    watch.progressMessage = RegisterWindowMessageW(L"DIDFWUpdateWinMsg");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WatchProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DIDFWUpdateWatch";
    RegisterClassW(&windowClass);
    // A top-level window, hidden: broadcasts reach those, not message-only windows.
    HWND receiver = CreateWindowExW(0, L"DIDFWUpdateWatch", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    SetWindowLongPtrW(receiver, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&watch));

    HANDLE mutex = holdMutex ? CreateMutexW(nullptr, TRUE, L"DIDFWUpdateMutex") : nullptr;

    std::wstring commandLine;
    for (int index = first; index < argc; ++index) {
        commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(argv[index]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (noOutput) {
        // Null standard handles, as a program started from the desktop has.
        startup.dwFlags = STARTF_USESTDHANDLES;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "cannot start the program: %lu\n", GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);

    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
        Pump(watch);
    }
    Pump(watch);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);

    // The updater that the program started goes on alone; its messages are answered until it has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lingerSeconds);
    watch.updaterWindowSeen = false;
    bool cameAfterExit = false;
    while (std::chrono::steady_clock::now() < deadline) {
        watch.updaterWindowSeen = false;
        Pump(watch);
        if (watch.updaterWindowSeen) {
            cameAfterExit = true;
        } else if (cameAfterExit) {
            break;
        }
        Sleep(100);
    }

    for (WPARAM percent : watch.progress) {
        std::printf("progress %llu\n", static_cast<unsigned long long>(percent));
    }
    std::printf("exit %lu\n", exitCode);
    std::fflush(stdout);
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    DestroyWindow(receiver);
    return 0;
}
