/*
 * Runs one firmware update from opening the link to asking the restarted device what it runs. The
 * steps share one result: each writes its outcome there, and one that returns false ends the run,
 * which may be a failure or simply nothing left to do. Traffic before and during the load passes
 * through an erase guard, which knows whether the device was erased and whether a stop was asked
 * for. The confirmation runs after that guard is gone, over the link callbacks beneath it.
 */
#include "update/device_update.h"

#include "common/exception.h"
#include "common/update_messages.h"
#include "link/did_comms.h"
#include "loader/image_error.h"
#include "loader/load_sequence.h"
#include "update/device_state.h"
#include "update/downgrade_check.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

using namespace UpdateMessages;

// Opens every text for a load that ended without a confirmed version; it has no full stop because
// each text carries on from it with a comma or semicolon.
constexpr std::string_view kDelivered = "The whole image and the end of the load (\"CC\") were delivered";

// The context must be exactly an IUpdateObserver pointer, as Load passes it: the cast from void*
// adjusts nothing, so a pointer to a derived observer could arrive wrong.
void ProgressToObserver(void* context, std::int32_t percent) {
    static_cast<IUpdateObserver*>(context)->OnProgress(percent);
}

std::string WithinText(std::chrono::milliseconds bound) {
    // Whole seconds only, with the rest cut off: 1500 ms reads "1 second" and 999 ms "0 seconds".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound).count();
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// What is known after a confirmation that found no version.
std::string NotConfirmedText(const CRestartAnswer& answer, std::chrono::milliseconds bound) {
    const std::string unknown = ", so whether it runs the new firmware is not known.";
    switch (answer.kind) {
    case CRestartAnswer::Unreadable:
        return std::string(kDelivered) + ", but nothing the device answered within " + WithinText(bound) +
               " of its restart read as a firmware version" + unknown;
    case CRestartAnswer::LinkFailed:
        return std::string(kDelivered) + ", but then the link to the device failed (" + answer.detail + ")" +
               unknown;
    case CRestartAnswer::Stopped:
        return std::string(kDelivered) + ", but " + answer.detail +
               " ended the wait for the device's restart" + unknown;
    // Confirm never comes here with Version; it is listed so that the switch names it, and it
    // would share the text for silence.
    case CRestartAnswer::Silent:
    case CRestartAnswer::Version:
        break;
    }
    return std::string(kDelivered) + ", but the device did not answer within " + WithinText(bound) +
           " of its restart" + unknown;
}

} // namespace

// The update's state between its steps: the link, the guard around it and the result so far.
struct CDeviceUpdate::CSteps {
    // The link is held here by value while the callbacks made in Run keep a plain pointer to it,
    // so this object must outlive them and must not be moved once they exist.
    CDeviceUpdate& update;
    CDIDComms link;
    CUpdateResult result;

    // Runs one step against the device; false when it failed, with the failure in the result and what the
    // device holds now.
    template <typename Step>
    bool Exchange(const CEraseGuard& guard, Step&& step) {
        // Only these three kinds of exception become a result; anything else passes through to the
        // caller of Run.
        try {
            step();
            return true;
        } catch (const CImageError& error) {
            // Handled first, so that no broader handler below can report a fault of the image as
            // one of the device.
            Fail(guard, EUpdateFailure::Image, error.what());
        } catch (const CException& error) {
            Fail(guard, EUpdateFailure::Device, error.what());
        } catch (const std::system_error& error) {
            Fail(guard, EUpdateFailure::Device,
                 std::string("The link to the device failed: ") + error.what());
        }
        return false;
    }

    void Fail(const CEraseGuard& guard, EUpdateFailure failure, std::string error) {
        // Recorded before the stop is looked at, so a stopped update also tells whether the device
        // was erased. A stop sets no failure kind and no device state.
        result.erased = guard.Erased();
        result.error = std::move(error);
        // Only the stop itself is a stop: a device that failed on its own meanwhile reports its failure.
        if (guard.Stopped()) {
            result.outcome = EUpdateOutcome::Stopped;
            return;
        }
        result.outcome = EUpdateOutcome::Failed;
        result.failure = failure;
        result.deviceState = guard.Erased() ? ErasedDeviceState(update.settings_.recoveryCommand)
                                            : std::string(kUnchangedDevice);
    }

    bool Open() {
        update.observer_.OnStage(EUpdateStage::Connecting);
        // A failed open leaves the outcome at the value the result starts with; only the failure
        // kind and its text are filled in. No guard exists yet, so Fail cannot be used here.
        try {
            link.Open(update.target_);
            return true;
        } catch (const CException& error) {
            result.failure = EUpdateFailure::Link;
            result.error = error.what();
            result.deviceState = kUnchangedDevice;
        } catch (const std::invalid_argument& error) {
            result.failure = EUpdateFailure::LinkAddress;
            result.error = std::string("The TCP port is not a number: ") + error.what();
        }
        return false;
    }

    // Asks the device its version; false when the exchange failed. Nothing is known of a version that did
    // not read whole.
    bool ReadVersion(CEraseGuard& guard, std::optional<FirmwareVersion>& version) {
        update.observer_.OnStage(EUpdateStage::Version);
        FirmwareVersion device{};
        bool versionKnown = false;
        const CLinkCallbacks callbacks = guard.Callbacks();
        if (!Exchange(guard, [&] {
                versionKnown = GetDeviceFirmwareVersion(callbacks.read, callbacks.readContext,
                                                        callbacks.write, callbacks.writeContext, device);
            })) {
            return false;
        }
        // An exchange that worked but gave no readable version still returns true and leaves the
        // version empty. The callers take that as "unknown", which can never count as current and
        // may count as a downgrade.
        if (versionKnown) {
            version = device;
            result.versionBefore = device;
            update.observer_.OnDeviceVersion(device);
        }
        return true;
    }

    // The downgrade check of the embedded image against the version read; false when the update ends
    // here. A dry run asks nobody: it says what a load with these settings would do.
    bool CheckDowngrade(const std::optional<FirmwareVersion>& version) {
        const bool dryRun = update.settings_.checkOnly;
        // A version that could not be read may be any version, a newer one too; so may an embedded one
        // whose text is no version.
        const CDowngradeCheck downgrade{update.image_.embeddedVersionText, update.image_.embeddedVersion,
                                        version};
        if (!downgrade.PossibleDowngrade()) {
            return true;
        }
        // Filled in even when nobody will be asked, because its verdict also begins the note and
        // the error texts below.
        CDowngradeQuestion question;
        question.versionKnown = version.has_value();
        question.title = kDowngradeTitle;
        question.question = downgrade.Question();
        question.verdict = downgrade.Text();
        if (update.settings_.allowDowngrade) {
            result.verdict = EUpdateVerdict::LoadDowngrade;
            update.observer_.OnNote(question.verdict + (dryRun ? " A load would go ahead (--allow-downgrade)."
                                                               : " Loading it anyway (--allow-downgrade)."));
            return true;
        }
        if (dryRun) {
            result.verdict = EUpdateVerdict::RefuseDowngrade;
            result.error =
                question.verdict + " A load would refuse it; give --allow-downgrade to load it anyway.";
            // True although the load would be refused: BeforeLoad then goes on to report a
            // finished check, and the verdict set here is kept.
            return true;
        }
        switch (update.observer_.AskDowngrade(question)) {
        // The user's consent leaves the verdict untouched, unlike the allowDowngrade setting
        // above, which records LoadDowngrade.
        case EDowngradeAnswer::Load:
            return true;
        case EDowngradeAnswer::Refuse:
            result.error = question.verdict + " Nothing was loaded.";
            break;
        case EDowngradeAnswer::CannotAsk:
            result.error =
                question.verdict + " Nothing was loaded; give --allow-downgrade to load it anyway.";
            break;
        }
        result.outcome = EUpdateOutcome::RefusedDowngrade;
        return false;
    }

    // Everything before the load: the version and what it decides. False when the update ends here.
    bool BeforeLoad(CEraseGuard& guard) {
        const CUpdateSettings& settings = update.settings_;
        const CUpdateImage& image = update.image_;
        // An image that is not embedded, with neither skipCurrent nor checkOnly set, needs nothing
        // from the version, so the load starts without a query.
        if (!image.Embedded() && !settings.skipCurrent && !settings.checkOnly) {
            return true;
        }
        std::optional<FirmwareVersion> version;
        if (!ReadVersion(guard, version)) {
            return false;
        }
        // The device runs what the load would give it: nothing but the version query reaches it.
        if (settings.skipCurrent && version && image.expectedVersion && *version == *image.expectedVersion) {
            result.outcome = EUpdateOutcome::AlreadyCurrent;
            return false;
        }
        if (image.Embedded() && !CheckDowngrade(version)) {
            return false;
        }
        if (settings.checkOnly) {
            result.outcome = EUpdateOutcome::Checked;
            // None means that the downgrade check had nothing to object to or did not apply; a
            // LoadDowngrade or RefuseDowngrade it has set must not be overwritten.
            if (result.verdict == EUpdateVerdict::None) {
                result.verdict = EUpdateVerdict::Load;
            }
            return false;
        }
        return true;
    }

    bool Load(CEraseGuard& guard) {
        update.observer_.OnStage(EUpdateStage::Loading);
        const CLinkCallbacks callbacks = guard.Callbacks();
        const bool loaded = Exchange(guard, [&] {
            // The plan is dereferenced unchecked, so the image must hold one whenever the settings
            // let a load be reached.
            LoadFirmware(callbacks.read, callbacks.readContext, callbacks.write, callbacks.writeContext,
                         ProgressToObserver, &update.observer_, *update.image_.plan);
            // Complete only once the end command has surely left for the device.
            link.WaitUntilDelivered();
        });
        // Nothing is at risk any more, whichever way the load ended.
        guard.End();
        // Taken again here because Fail, which also records it, does not run when the load
        // succeeds.
        result.erased = guard.Erased();
        return loaded;
    }

    // Nothing here ends as Failed: the image has been delivered, so a missing or different version
    // gets an outcome of its own, with the text in the error field.
    void Confirm(const CLinkCallbacks& callbacks, CConfirmationReads& reads) {
        const CUpdateSettings& settings = update.settings_;
        if (!settings.confirm) {
            result.outcome = EUpdateOutcome::Delivered;
            result.error =
                std::string(kDelivered) + "; the device was not asked afterwards which firmware it runs.";
            return;
        }
        update.observer_.OnStage(EUpdateStage::Confirming);
        const CRestartAnswer answer =
            AwaitRestartedVersion(callbacks, reads, settings.confirmation, settings.stopConfirmation);
        if (answer.kind != CRestartAnswer::Version) {
            result.outcome = EUpdateOutcome::NotConfirmed;
            result.error = NotConfirmedText(answer, settings.confirmation.bound);
            return;
        }
        // Stored before the comparison, so that OtherFirmware also carries the version the device
        // reported.
        result.versionAfter = answer.version;
        const std::optional<FirmwareVersion>& expected = update.image_.expectedVersion;
        // Without an expected version there is nothing to compare, and whatever version the device
        // reports confirms the update.
        if (expected && *expected != answer.version) {
            result.outcome = EUpdateOutcome::OtherFirmware;
            result.error = "The device restarted with firmware " + FirmwareVersionText(answer.version) +
                           ", not " + FirmwareVersionText(*expected) + ": the new firmware did not start.";
            return;
        }
        result.outcome = EUpdateOutcome::Confirmed;
        update.observer_.OnConfirmed(answer.version);
    }
};

CDeviceUpdate::CDeviceUpdate(CDeviceTarget target, const CUpdateImage& image, CUpdateSettings settings,
                             IUpdateObserver& observer)
    : target_(std::move(target)), image_(image), settings_(std::move(settings)), observer_(observer) {}

CUpdateResult CDeviceUpdate::Run() {
    CSteps steps{*this, {}, {}};
    if (!steps.Open()) {
        return steps.result;
    }
    // The layers go link, confirmation reads, observer's tap, guard, each built on the one before.
    // Declared in this order they are destroyed in reverse, so none outlives what it calls.
    CConfirmationReads confirmationReads({CommsRead, &steps.link, CommsWrite, &steps.link});
    const CLinkCallbacks link = observer_.TapLink(confirmationReads.Callbacks());
    {
        // The block ends the guard's life before the confirmation starts. The early returns inside
        // it leave the result as the failing or deciding step wrote it, and skip both Confirm and
        // Close.
        CEraseGuard guard(link, {settings_.stopBeforeErase, [this] { observer_.OnErased(); },
                                 [this](std::string_view signal) { observer_.OnHeldSignal(signal); },
                                 settings_.afterLoad});
        if (!steps.BeforeLoad(guard)) {
            return steps.result;
        }
        if (!steps.Load(guard)) {
            return steps.result;
        }
    }
    // Uses the tapped callbacks rather than the guard's, so the observer's tap still sees this
    // traffic, while a stop now comes through settings_.stopConfirmation.
    steps.Confirm(link, confirmationReads);
    steps.link.Close();
    return steps.result;
}

std::string ConfirmedText(const FirmwareVersion& version) {
    return "The device now runs firmware " + FirmwareVersionText(version) + ".";
}
