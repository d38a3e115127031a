// The start-up routine of the updater window and the command-line switches it obeys.

#include "app/logic/error_report.h"
#include "app/logic/exit_status.h"
#include "app/logic/switches.h"
#include "app/logic/updater_logic.h"
#include "app/logic/updater_view.h"
#include "common/exception.h"
#include "common/file_names.h"
#include "common/firmware_version.h"
#include "common/system_error.h"
#include "common/utf8_path.h"
#include "link/serial_port_list.h"
#include "packaging/embedded_firmware.h"
#include "packaging/firmware_files.h"
#include "packaging/package_owner.h"
#include "packaging/patch_executable.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// How long "DeleteOld" waits for the old executable to become deletable.
constexpr std::chrono::seconds kOldExecutableWait{15};

const char* const kAlreadyRunning = "It appears that the firmware updater is already running.\n"
                                    "Use of multiple instances of the updater is not desirable.\n"
                                    "This instance will now terminate.\n";

// A word of a shell command as it must be typed: as it is when it holds only plain characters.
std::string ShellQuoted(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789_-.,/:=+@%") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string PackagedProgramMessage(const std::filesystem::path& executable, const std::string& package,
                                   const std::string& imageFile, const std::string& versionText) {
    const std::string program = Utf8FromPath(executable);
    return "/Patch cannot replace " + program + ": it was installed by the package manager (package " +
           package +
           "), which owns the file.\nTo get a patched copy, write one with didfw and start that instead:\n  "
           "didfw "
           "patch --exe " +
           ShellQuoted(program) + " --image " + ShellQuoted(imageFile) + " --version " +
           ShellQuoted(versionText) + " --output " + ShellQuoted("didfwupdate-" + versionText) +
           "\nNothing was changed.";
}

} // namespace

void CUpdaterLogic::ProcessStartup(const CSwitches& switches) {
    // Known before anything can be reported: a second instance started by a script is one too.
    unattended_ = switches.HasFlag("QUIT") || switches.Value("Encrypt") || switches.Value("Decrypt") ||
                  switches.HasFlag("Patch");
    FillPortList();
    ReadEmbeddedVersion();
    // "DeleteOld" comes before the lock: the old instance that started this one may still hold it.
    if (DeleteOld(switches)) {
        return;
    }
    if (!TakeSingleInstanceLock()) {
        return;
    }
    // With "Invisible" the window is never shown, while every message box still is.
    if (!switches.HasFlag("Invisible")) {
        view_.ShowForm();
    }
    ProcessSwitches(switches);
}

void CUpdaterLogic::FillPortList() {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    portEnumerator(&names, &descriptions);
    ports_.clear();
    for (std::string& entry : JoinAndSortPortList(names, descriptions)) {
        // The entry's own name is what a COM run opens, so a path with a ':' in it stays whole.
        std::string portName = entry.substr(0, entry.find(": "));
        ports_.push_back({std::move(entry), std::move(portName)});
    }
    ShowPortList(ports_.empty() ? -1 : 0);
}

void CUpdaterLogic::ReadEmbeddedVersion() {
    bool parsed = false;
    try {
        embeddedFirmware_ = ReadEmbeddedFirmware(resourceSource);
        if (embeddedFirmware_.versionText) {
            firmwareVersionText = *embeddedFirmware_.versionText;
            view_.SetFirmwareVersionText(firmwareVersionText);
            // Read as strictly as it is written: "-1.0.0" is no version, not 255.0.0.
            if (const auto version = ParseFirmwareVersionText(firmwareVersionText)) {
                firmwareMajor = (*version)[0];
                firmwareMinor = (*version)[1];
                firmwareBuild = (*version)[2];
                parsed = true;
            }
        }
    } catch (const std::exception&) {
        embeddedFirmware_ = {};
        parsed = false;
    }
    embeddedVersionKnown_ = parsed;
    // Without a readable embedded version the user has to choose an image file.
    if (!parsed) {
        SetUseBuiltin(false);
    }
}

bool CUpdaterLogic::DeleteOld(const CSwitches& switches) {
    if (!switches.HasFlag("DeleteOld")) {
        return false;
    }
    view_.HideMiddlePanel();
    ShowMessage(RemoveOldExecutable());
    CloseWindow();
    return true;
}

std::string CUpdaterLogic::RemoveOldExecutable() {
    namespace fs = std::filesystem;
    const std::string name = ReplaceExtension(Utf8FromPath(resourceInstance), ".OLD");
    const fs::path old = PathFromUtf8(name);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(old, error);
    if (!fs::exists(status)) {
        return "Patching complete. There was no old EXE to remove (" + name + ").";
    }
    // Only the old program's file goes: a folder of that name, even an empty one, is somebody's folder.
    if (fs::is_directory(status)) {
        return "Patching complete, but the old EXE was not removed: " + name +
               " is a folder, which is left as it is.";
    }
    // On Windows a program's file cannot be deleted while it runs, and the old instance that started this
    // one may still be ending: the deletion is tried again for a while.
    const auto deadline = std::chrono::steady_clock::now() + kOldExecutableWait;
    while (!fs::remove(old, error) && error && std::chrono::steady_clock::now() < deadline) {
        view_.ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (error) {
        return "Patching complete, but the old EXE could not be removed:\n" + name + ": " +
               SystemReason(error).message() + "\nDelete it once no program uses it.";
    }
    return "Old EXE removed, patching complete.";
}

bool CUpdaterLogic::TakeSingleInstanceLock() {
    mutexHandle = CSingleInstanceLock(mutexPath);
    switch (mutexHandle.Acquire()) {
    case CSingleInstanceLock::EResult::Acquired:
        return true;
    case CSingleInstanceLock::EResult::AlreadyRunning:
        ShowMessage(kAlreadyRunning);
        break;
    case CSingleInstanceLock::EResult::Failed: {
        std::string text = "Unable to create execution Mutex. Giving up.";
        // A lock folder that another user could have prepared is refused; the user learns which and why.
        if (!mutexHandle.FolderProblem().empty()) {
            text += "\n\n" + mutexHandle.FolderProblem();
            if (!unattended_) {
                std::fprintf(stderr, "didfwupdate: %s\n", mutexHandle.FolderProblem().c_str());
            }
        }
        ShowMessage(text);
        break;
    }
    }
    Terminate(ExitAlreadyRunning);
    return false;
}

void CUpdaterLogic::ProcessSwitches(const CSwitches& switches) {
    if (switches.HasFlag("NoWarning")) {
        showWarnings = false;
    }
    if (switches.HasFlag("NoConfirm")) {
        confirmAfterLoad_ = false;
    }
    if (const auto port = switches.Value("ComPort")) {
        SetSerialPortText(*port);
    }
    if (const auto address = switches.Value("IP")) {
        view_.SetIPAddressText(*address);
    }
    if (const auto port = switches.Value("Port")) {
        view_.SetPortText(*port);
    }
    if (const auto fileName = switches.Value("FileName")) {
        SetFileName(*fileName);
        SetUseBuiltin(false);
    }
    if (const auto source = switches.Value("Encrypt")) {
        RunFileCommand([&source] { EncryptFirmwareFile(*source); });
        return;
    }
    if (const auto source = switches.Value("Decrypt")) {
        RunFileCommand([&source] { DecryptFirmwareFile(*source); });
        return;
    }
    const std::string versionText = switches.Value("Version").value_or(std::string());
    if (switches.HasFlag("Patch")) {
        Patch(versionText);
        return;
    }
    quitWhenDone = switches.HasFlag("QUIT");
    std::optional<EUpdateButton> updateButton;
    if (switches.HasFlag("LC")) {
        updateButton = EUpdateButton::COM;
    } else if (switches.HasFlag("LIP")) {
        updateButton = EUpdateButton::IP;
    }
    if (!updateButton) {
        return;
    }
    view_.HideMiddlePanel();
    view_.ProcessPendingEvents();
    // The same as the user's click on that button.
    ClickUpdateButton(*updateButton);
    if (quitWhenDone) {
        // A script that started an unattended run learns its outcome from the exit status.
        exitStatus_ = lastRunStatus_;
        CloseWindow();
    }
}

void CUpdaterLogic::RunFileCommand(const std::function<void()>& command) {
    view_.HideMiddlePanel();
    view_.ProcessPendingEvents();
    // Every outcome closes the window; a failure is reported first and ends the program with an error.
    try {
        command();
    } catch (const CException& error) {
        ShowMessage(error.Message());
        exitStatus_ = ExitCommandFailed;
    } catch (...) {
        ReportError(std::current_exception(), [this](const std::string& text) { view_.ShowMessage(text); });
        exitStatus_ = ExitCommandFailed;
    }
    CloseWindow();
}

void CUpdaterLogic::Patch(const std::string& versionText) {
    if (versionText.empty()) {
        ShowMessage("Version must be specified when patching.");
        exitStatus_ = ExitCommandFailed;
        CloseWindow();
        return;
    }
    if (fileName_.empty()) {
        ShowMessage("Filename must be specified when patching.");
        exitStatus_ = ExitCommandFailed;
        CloseWindow();
        return;
    }
    // The package manager owns a packaged program: replacing it would be undone by the next upgrade of the
    // package, leave files behind at its removal, and a user who is not root cannot do it anyway. It is
    // said before anything is read or written.
    if (const auto package = InstallingPackage(resourceInstance, packageDatabase)) {
        ShowMessage(PackagedProgramMessage(resourceInstance, *package, fileName_, versionText));
        exitStatus_ = ExitCommandFailed;
        CloseWindow();
        return;
    }
    // On success the new instance, started with "/DeleteOld", removes this executable's ".OLD" copy and
    // reports; this one ends without another word.
    RunFileCommand([&] {
        const std::filesystem::path executable = resourceInstance;
        PatchUpdaterExecutable(executable, fileName_, versionText, [this](int percent) {
            progressPosition_ = percent;
            view_.SetProgress(percent);
            view_.ProcessPendingEvents();
        });
        StartPatchedUpdater(executable);
    });
}
