#pragma once

#include "common/firmware_version.h"
#include "link/device_target.h"
#include "loader/image_plan.h"
#include "update/erase_guard.h"
#include "update/load_signals.h"
#include "update/restart_confirmation.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One update of one device, from opening its link to the confirmation that it runs the new firmware after
// its restart, written once for every front end: didfw's single update, each device of a site and the
// window's run observe it (IUpdateObserver) and decide only what the user sees. It never prints.

// Where the update stands.
enum class EUpdateStage {
    Connecting, // the link opens
    Version,    // the device is asked its version, for the downgrade check
    Loading,    // the load: mode switch, loader, erase, packets, end command and its delivery
    Confirming, // after "CC": the restarted device is asked its version
};

// How the update ended.
enum class EUpdateOutcome {
    Confirmed,        // the device answered the expected version (any whole version when none is expected)
    Delivered,        // the image and "CC" were delivered; the confirmation was left out by choice
    NotConfirmed,     // the image and "CC" were delivered, but nothing readable came back within the bound
    OtherFirmware,    // the restarted device answered another version than the one loaded
    RefusedDowngrade, // the device runs a newer (or unreadable) version and the load was not allowed
    Stopped,          // stopped before the erase, as the front end asked; the firmware is unchanged
    Failed,           // the link, the device or the image failed (failure says which)
    AlreadyCurrent,   // skipCurrent: the device runs the version the image would give it; nothing was loaded
    Checked,          // checkOnly: the device answered its version; verdict says what a load would do
};

// What a load would do, as a dry run (CUpdateSettings::checkOnly) finds it.
enum class EUpdateVerdict {
    None,
    Load,            // the image would be loaded
    LoadDowngrade,   // loaded over a newer (or unreadable) version, as allowDowngrade allows
    RefuseDowngrade, // refused: the device runs a newer (or unreadable) version
};

// Which part failed, for EUpdateOutcome::Failed.
enum class EUpdateFailure {
    None,
    Link,        // the link did not open
    LinkAddress, // the TCP port text is no number
    Device,      // the device did not answer as it must, or the link failed during the exchange
    Image,       // the image could not be read
};

struct CUpdateResult {
    EUpdateOutcome outcome = EUpdateOutcome::Failed;
    EUpdateFailure failure = EUpdateFailure::None;
    // What went wrong, as the link, the loader or the confirmation put it; for OtherFirmware and
    // NotConfirmed what is known of the device; for Delivered what was left out.
    std::string error;
    // After a failure: what the device holds now (unchanged, or erased and how to recover it).
    std::string deviceState;
    std::optional<FirmwareVersion> versionBefore;  // as the version check read it
    std::optional<FirmwareVersion> versionAfter;   // as the restarted device answered it
    bool erased = false;                           // the erase command left
    EUpdateVerdict verdict = EUpdateVerdict::None; // of a dry run

    // The device holds the image: confirmed, delivered with the confirmation left out by choice, or already
    // running its version when that was to be left alone.
    bool Succeeded() const {
        return outcome == EUpdateOutcome::Confirmed || outcome == EUpdateOutcome::Delivered ||
               outcome == EUpdateOutcome::AlreadyCurrent;
    }
};

// The question before a downgrade: the device runs a newer version than the embedded image's, or one that
// could not be read whole.
struct CDowngradeQuestion {
    // What was found: "Firmware downgrade. The device runs 3.9.0, the embedded firmware is 3.4.0."
    std::string verdict;
    // The window's question and its title line.
    std::string_view question;
    std::string_view title;
    bool versionKnown = false;
};

enum class EDowngradeAnswer {
    Load,      // asked, and answered Yes
    Refuse,    // asked, and answered anything but Yes
    CannotAsk, // nobody can be asked: refused, with how to allow it
};

// What a front end hears of an update, in the order it happens, on the thread that runs it.
class IUpdateObserver {
public:
    virtual ~IUpdateObserver() = default;

    virtual void OnStage(EUpdateStage /*stage*/) {}
    // Something the user should read (a downgrade loaded as allowed, a held signal's notice).
    virtual void OnNote(std::string_view /*text*/) {}
    // The version the device runs before the load.
    virtual void OnDeviceVersion(const FirmwareVersion& /*version*/) {}
    // Right before the erase command leaves.
    virtual void OnErased() {}
    virtual void OnProgress(int /*percent*/) {}
    // The first signal held during the load ("SIGINT").
    virtual void OnHeldSignal(std::string_view /*signalName*/) {}
    virtual EDowngradeAnswer AskDowngrade(const CDowngradeQuestion& /*question*/) {
        return EDowngradeAnswer::CannotAsk;
    }
    // The restarted device answered the expected version.
    virtual void OnConfirmed(const FirmwareVersion& /*version*/) {}
    // The link as the update will use it; a front end may put a tap (a trace) in between and return its
    // callbacks, which must live until the update has returned.
    virtual CLinkCallbacks TapLink(const CLinkCallbacks& link) { return link; }
};

// What is loaded: an image read and checked before (shared read-only between devices) and the versions
// that matter around it.
struct CUpdateImage {
    const CImagePlan* plan = nullptr;
    // The embedded image's version: the device's version is checked against it first.
    std::optional<FirmwareVersion> embeddedVersion;
    // The embedded image whose version text is missing or is no version (embeddedVersion empty): it may be
    // older than whatever a device runs, so every load of it is a possible downgrade. The text as found.
    bool embeddedVersionUnknown = false;
    std::optional<std::string> embeddedVersionText;
    // What the restarted device must answer; none: any whole version confirms.
    std::optional<FirmwareVersion> expectedVersion;

    // The embedded image, whose version is checked against the device's before the load.
    bool Embedded() const { return embeddedVersion.has_value() || embeddedVersionUnknown; }
};

struct CUpdateSettings {
    bool allowDowngrade = false;
    // A device that already runs the expected version is left alone once it has answered the version
    // query: nothing else is sent to it (AlreadyCurrent).
    bool skipCurrent = false;
    // A dry run: the link opens and the version is asked, and nothing else is sent (Checked, or
    // AlreadyCurrent with skipCurrent); the loader is never started and no question is asked.
    bool checkOnly = false;
    // false: the end is "delivered", the restarted device is not asked.
    bool confirm = true;
    CConfirmationTiming confirmation;
    // What held signals do once the load has ended.
    LoadSignals::EAfterLoad afterLoad = LoadSignals::EAfterLoad::KeepHolding;
    // The command line that recovers an erased device (empty: "the same update").
    std::string recoveryCommand;
    // Asked before every exchange until the erase: a reason stops the update there. Empty: never.
    std::function<std::optional<std::string>()> stopBeforeErase;
    // Asked during the confirmation: a reason ends it at once. Empty: never.
    std::function<std::optional<std::string>()> stopConfirmation;
};

// One update of one device. Run once.
class CDeviceUpdate {
public:
    CDeviceUpdate(CDeviceTarget target, const CUpdateImage& image, CUpdateSettings settings,
                  IUpdateObserver& observer);

    // The whole update; failures of the device, the link and the image are its result. Errors of other
    // kinds pass through, with the link closed and the signals handed back.
    CUpdateResult Run();

private:
    struct CSteps;

    CDeviceTarget target_;
    CUpdateImage image_;
    CUpdateSettings settings_;
    IUpdateObserver& observer_;
};

// "The device now runs firmware 3.4.0."
std::string ConfirmedText(const FirmwareVersion& version);
