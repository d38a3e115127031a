#pragma once

#include "app/logic/single_instance.h"
#include "packaging/embedded_firmware.h"
#include "packaging/package_owner.h"
#include "update/restart_confirmation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CSwitches;
struct CDeviceTarget;
struct CDowngradeQuestion;
struct CImagePlan;
struct CUpdateResult;
class IProgressBroadcast;
class IUpdaterView;

// Fills names and descriptions with the machine's serial ports, entry i of both describing one port.
using SerialPortEnumerator =
    std::function<void(std::vector<std::string>* names, std::vector<std::string>* descriptions)>;

// The two update buttons of the window; a run is a COM run or an IP run.
enum class EUpdateButton { COM, IP };

// What the updater window does, apart from drawing: the start-up routine and the switches, the update run
// with its questions, messages, button states and progress, and when the window may close. It knows the
// window only through IUpdaterView, so that every window toolkit shares it.
class CUpdaterLogic {
public:
    // Both must outlive the logic. Nothing is asked of the view until FormCreate.
    CUpdaterLogic(IUpdaterView& view, IProgressBroadcast& broadcast);
    ~CUpdaterLogic();
    CUpdaterLogic(const CUpdaterLogic&) = delete;
    CUpdaterLogic& operator=(const CUpdaterLogic&) = delete;

    // The window's creation: warnings on, "QUIT" off, the program version shown, the file button and name
    // as the check box says.
    void FormCreate();

    // The start-up routine: port list, embedded version, "DeleteOld", the single-instance lock, the window
    // shown (unless "Invisible"), then the switches, in that order. Update runs and commands started by
    // switches run to their end inside it.
    void ProcessStartup(const CSwitches& switches);

    // A click on an update button: the run, with errors it does not handle itself reported as from any
    // event; a signal held during the load closes the window afterwards.
    void ClickUpdateButton(EUpdateButton button);

    // The update run. Returns true when the firmware was loaded completely and confirmed running after the
    // device's restart (or, with "NoConfirm", delivered). Errors other than the device's and the loader's
    // pass on.
    bool btnUpdateUniversalClick(EUpdateButton sender);

    // The image to load: the embedded image decrypted into memory, or the chosen file as it is. False
    // when the user has been told why there is none.
    bool OpenFirmwareSource(std::unique_ptr<std::istream>& image);

    // Reads and checks the whole image before any link opens. A damaged image (wrong record checksums) is
    // loaded only after the user's Yes to a question whose default is No, and never when nobody is asked
    // ("NoWarning", "QUIT"). False when the user has been told why it is not loaded.
    bool ReadFirmwarePlan(std::istream& image, CImagePlan& plan);

    // Asks before putting an older embedded version on the device, or one over a version that could not
    // be read. True to go on with the load.
    bool CheckFirmwareDowngrade(const CDowngradeQuestion& downgrade);

    // The loader's progress callback (context: the logic). Only a new percentage moves the bar, lets the
    // window process its events and is broadcast.
    static void UpdateProgress(void* context, std::int32_t percent);

    void chkUseBuiltinClick();
    void btnChooseFileClick();
    void btnQuitClick();
    void btnDiscoverClick();

    // Asks the view to close the window.
    void CloseWindow();
    // The window's close request. Refused (false) while an update run uses the window; otherwise the lock
    // is released and the program asked to end with its exit status.
    bool RequestClose();

    // The executable file whose ".OLD" copy "DeleteOld" removes and that "Patch" copies: the running
    // program's path unless set otherwise before ProcessStartup.
    std::filesystem::path resourceInstance;
    // Where the start-up reads FIRMWARE and FIRMWAREVER, once: the running program itself, opened as a
    // file, so that replacing the file on disk meanwhile changes neither the version shown nor the image
    // loaded. Set otherwise before ProcessStartup.
    std::filesystem::path resourceSource;
    // The machine's serial ports unless set otherwise before ProcessStartup.
    SerialPortEnumerator portEnumerator;
    std::filesystem::path mutexPath = CSingleInstanceLock::DefaultPath();
    // How long a run waits for the restarted device to report its version: the defaults unless set
    // otherwise.
    CConfirmationTiming confirmationTiming;
    // The package manager's record of installed files, where "Patch" learns that the program is packaged.
    std::filesystem::path packageDatabase = DefaultPackageDatabase();

    // The file name held by the open-file dialog.
    const std::string& FileName() const { return fileName_; }
    void SetFileName(const std::string& name);

    // Shows text in the serial port pick list: its entry of that text or that port name, or else a new
    // entry that opens exactly this name.
    void SetSerialPortText(const std::string& text);
    // The port name that a COM run opens: the chosen entry's name (empty when none is chosen).
    std::string SerialPortName() const;

    const std::string& FirmwareVersionText() const { return firmwareVersionText; }
    std::uint8_t FirmwareMajor() const { return firmwareMajor; }
    std::uint8_t FirmwareMinor() const { return firmwareMinor; }
    std::uint8_t FirmwareBuild() const { return firmwareBuild; }
    bool ShowWarnings() const { return showWarnings; }
    bool QuitWhenDone() const { return quitWhenDone; }
    bool RunInProgress() const { return runInProgress_; }
    // True once the program is to end; the exit status it ends with.
    bool TerminationRequested() const { return terminationRequested_; }
    int ExitStatus() const { return exitStatus_; }

private:
    class CRunObserver;

    // One entry of the pick list and the port name that a COM run on it opens.
    struct TPortEntry {
        std::string text;
        std::string portName;
    };

    // A plain message box; in an unattended run its text also goes to standard error, for the script
    // that started the run and reads only the exit status and the output.
    void ShowMessage(const std::string& text);
    void ShowPortList(int selected);
    void ShowFileName();
    void SetUseBuiltin(bool checked);
    void Terminate(int exitStatus);
    void FormClose();
    void FillPortList();
    void ReadEmbeddedVersion();
    bool DeleteOld(const CSwitches& switches);
    // Removes the executable's ".OLD" copy; what to tell the user: "Old EXE removed, patching complete."
    // only when it was removed.
    std::string RemoveOldExecutable();
    bool TakeSingleInstanceLock();
    void ProcessSwitches(const CSwitches& switches);
    void RunFileCommand(const std::function<void()>& command);
    void Patch(const std::string& versionText);
    // An IP run needs a whole address and port; false when the user has been told which is not.
    bool CheckAddressAndPort();
    // Says on standard error why a load goes on after a signal.
    static void ReportHeldSignal(std::string_view signalName);
    // What the end of a run says (nothing after a No): a message box, or standard error when a signal
    // asked the program to end.
    void ShowResult(const CUpdateResult& result, const CDeviceTarget& target);

    IUpdaterView& view_;
    IProgressBroadcast& progressMessage;
    std::vector<TPortEntry> ports_;
    std::string fileName_;
    // Where the progress bar stands; a report of this percentage changes nothing.
    int progressPosition_ = 0;

    CEmbeddedFirmware embeddedFirmware_;
    std::string firmwareVersionText;
    std::uint8_t firmwareMajor = 0;
    std::uint8_t firmwareMinor = 0;
    std::uint8_t firmwareBuild = 0;
    // The text is a version (ParseFirmwareVersionText); otherwise the three numbers say nothing.
    bool embeddedVersionKnown_ = false;
    CSingleInstanceLock mutexHandle;
    bool showWarnings = true;
    bool quitWhenDone = false;
    // "QUIT" or a file command was given: nobody may be watching the message boxes.
    bool unattended_ = false;
    // False after "NoConfirm": a load ends once "CC" was delivered, without asking the restarted device.
    bool confirmAfterLoad_ = true;
    bool runInProgress_ = false;
    // The exit status the last run earned, for an unattended run.
    int lastRunStatus_ = 0;
    // The signal that came while the last run's load held them (0: none); the window ends after that run.
    int signalDuringLoad_ = 0;
    bool terminationRequested_ = false;
    int exitStatus_ = 0;
};
