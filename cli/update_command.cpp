#include "cli/update_command.h"

#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/image_error_text.h"
#include "cli/recovery_command.h"
#include "cli/trace_link.h"
#include "cli/update_result_text.h"
#include "cli/warning_text.h"
#include "common/exception.h"
#include "common/firmware_version.h"
#include "common/update_messages.h"
#include "common/utf8_path.h"
#include "link/device_target.h"
#include "link/did_comms.h"
#include "loader/image_error.h"
#include "loader/image_file.h"
#include "loader/image_plan.h"
#include "loader/load_sequence.h"
#include "packaging/embedded_firmware.h"
#include "packaging/image_file_problem.h"
#include "update/device_state.h"
#include "update/device_update.h"
#include "update/load_signals.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace {

using namespace UpdateMessages;

// Asks a yes/no question on the terminal; Enter alone means Yes, as the window's default button does.
bool AskYes(CConsole& console, std::string_view question) {
    console.err << question << " [Y/n] " << std::flush;
    std::string answer;
    if (!std::getline(console.in, answer)) {
        return false;
    }
    return answer.empty() || answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// What the user sees of the single update: events as they come, questions at the terminal with
// --interactive, every byte with --trace.
class CSingleUpdateObserver final : public IUpdateObserver {
public:
    CSingleUpdateObserver(const CUpdateOptions& options, CEventOutput& events, CConsole& console)
        : options_(options), events_(events), console_(console) {}

    void OnStage(EUpdateStage stage) override {
        if (stage == EUpdateStage::Connecting) {
            // Said first, as opening can wait: for a connection, up to its time-out.
            events_.Note(OpeningLinkText(options_.target));
        } else if (stage == EUpdateStage::Confirming) {
            signalsBeforeConfirmation_ = LoadSignals::Count();
            events_.Note(ConfirmingText(options_.confirmTimeout));
        }
    }
    // A signal held during the load was answered: the load finished, and its result follows. One that
    // comes while the restarted device is awaited ends the wait at once, as nothing is at risk any more.
    std::optional<std::string> StopConfirmation() const {
        return LoadSignals::Count() > signalsBeforeConfirmation_ ? LoadSignals::StopReason() : std::nullopt;
    }
    void OnNote(std::string_view text) override { events_.Note(text); }
    void OnDeviceVersion(const FirmwareVersion& version) override {
        events_.DeviceVersion(FirmwareVersionText(version));
    }
    void OnProgress(int percent) override { events_.Progress(percent); }
    void OnHeldSignal(std::string_view signalName) override {
        events_.Note(LoadSignals::HeldSignalNotice(signalName), true);
    }
    EDowngradeAnswer AskDowngrade(const CDowngradeQuestion& question) override {
        if (!options_.interactive) {
            return EDowngradeAnswer::CannotAsk;
        }
        events_.Note(question.verdict);
        return AskYes(console_, question.question) ? EDowngradeAnswer::Load : EDowngradeAnswer::Refuse;
    }
    void OnConfirmed(const FirmwareVersion& version) override {
        events_.Confirmed(FirmwareVersionText(version));
    }
    CLinkCallbacks TapLink(const CLinkCallbacks& link) override {
        if (!options_.trace) {
            return link;
        }
        trace_.emplace(link.read, link.readContext, link.write, link.writeContext, console_.err);
        return {CTraceLink::Read, &*trace_, CTraceLink::Write, &*trace_};
    }

private:
    const CUpdateOptions& options_;
    CEventOutput& events_;
    CConsole& console_;
    std::optional<CTraceLink> trace_;
    int signalsBeforeConfirmation_ = 0;
};

// Reads and checks the image whole; nothing when it cannot be used, after saying why.
// The image to load, read and checked, and for the embedded one what its version text says.
struct CReadImage {
    CImagePlan plan;
    bool embedded = false;
    std::optional<std::string> embeddedVersionText;
    std::optional<FirmwareVersion> embeddedVersion; // nothing when its text is missing or no version
};

std::optional<CReadImage> ReadPlan(const CUpdateOptions& options, const std::filesystem::path& executable,
                                   CEventOutput& events) {
    CReadImage read;
    std::unique_ptr<std::istream> image;
    if (options.imageFile.empty()) {
        read.embedded = true;
        const CEmbeddedFirmware firmware = ReadEmbeddedFirmware(executable);
        if (!firmware.image) {
            events.Error("image", "Unable to open firmware resource.");
            return std::nullopt;
        }
        // A text that is no version leaves the embedded version unknown, which the downgrade check refuses.
        read.embeddedVersionText = firmware.versionText;
        if (firmware.versionText) {
            read.embeddedVersion = ParseFirmwareVersionText(*firmware.versionText);
        }
        image = std::make_unique<std::istringstream>(*firmware.image);
    }
    try {
        if (!image) {
            image = OpenImageFile(PathFromUtf8(options.imageFile));
        }
        read.plan = ReadImagePlan(*image, options.imageCheck);
        return read;
    } catch (const CImageError& error) {
        events.Error("image", read.embedded ? ImageErrorText("The embedded firmware", error)
                                            : ImageErrorText(options.imageFile, error) +
                                                  ForeignImageNote(options.imageFile, *image));
        return std::nullopt;
    } catch (const CException& error) {
        const bool imageFileOpen = !options.imageFile.empty() && image;
        events.Error("image", imageFileOpen ? ImageFileProblem(options.imageFile, *image, error.what())
                                            : std::string(error.what()));
        return std::nullopt;
    }
}

// Why an update did not succeed, what the device holds now and what to do next.
std::string ResultMessage(const CUpdateResult& result, const CUpdateOptions& options) {
    switch (result.outcome) {
    case EUpdateOutcome::NotConfirmed:
    case EUpdateOutcome::OtherFirmware:
        return result.error + "\n" +
               NextStepText(result, options.program, options.target, options.commandLine);
    case EUpdateOutcome::Failed:
        if (result.failure == EUpdateFailure::Link) {
            return LinkFailureText(options.target, result.error) + "\n" + result.deviceState;
        }
        if (result.failure == EUpdateFailure::LinkAddress) {
            return result.error;
        }
        return result.error + "\n" + result.deviceState;
    default:
        return result.error;
    }
}

} // namespace

int RunUpdate(const CUpdateOptions& options, const std::filesystem::path& executable, CConsole console) {
    // The trace writes to standard error line by line; a bar redrawn on the same line would be torn apart.
    CEventOutput events(options.json, console.terminal && !options.trace, console.out, console.err,
                        options.quiet);
    const bool embedded = options.imageFile.empty();
    events.Start(options.target.kind, options.target.Describe(),
                 embedded ? "the embedded firmware" : options.imageFile);

    // The image is read and checked whole before anything else is said or opened: a bad image never reaches
    // the device, and its fault is the first thing the user reads.
    const std::optional<CReadImage> read = ReadPlan(options, executable, events);
    if (!read) {
        return ExitBadImage;
    }

    if (options.check) {
        events.Note(kDryRunNote);
    } else {
        // The window asks these questions; here they are information, asked only with --interactive.
        if (const std::string_view preparation = options.target.Preparation(); !preparation.empty()) {
            events.Note(WarningInformation(preparation));
            if (options.interactive && !AskYes(console, "Are these conditions set?")) {
                events.Error("cancelled", "The update was cancelled. Nothing was changed on the device.");
                return ExitCancelled;
            }
        }
        events.Note(WarningInformation(kDamageWarning));
        if (options.interactive && !AskYes(console, WarningQuestion(kDamageWarning))) {
            events.Error("cancelled", "The update was cancelled. Nothing was changed on the device.");
            return ExitCancelled;
        }
    }

    CUpdateImage image;
    image.plan = &read->plan;
    image.embeddedVersion = read->embeddedVersion;
    image.embeddedVersionUnknown = read->embedded && !read->embeddedVersion;
    image.embeddedVersionText = read->embeddedVersionText;
    image.expectedVersion = read->embedded ? read->embeddedVersion : options.expectVersion;
    CUpdateSettings settings;
    settings.allowDowngrade = options.allowDowngrade;
    settings.skipCurrent = options.skipCurrent;
    settings.checkOnly = options.check;
    settings.confirm = options.confirm;
    settings.confirmation.bound = options.confirmTimeout;
    // Signals stay held until didfw exits: its last words are the result.
    settings.afterLoad = LoadSignals::EAfterLoad::KeepHolding;
    settings.recoveryCommand = RecoveryCommand(options.commandLine, embedded, options.allowDowngrade);
    CSingleUpdateObserver observer(options, events, console);
    settings.stopConfirmation = [&observer] { return observer.StopConfirmation(); };
    const CUpdateResult result = CDeviceUpdate(options.target, image, settings, observer).Run();
    if (options.check &&
        (result.outcome == EUpdateOutcome::Checked || result.outcome == EUpdateOutcome::AlreadyCurrent)) {
        events.Done(VerdictText(result, embedded ? "the embedded firmware" : options.imageFile,
                                image.expectedVersion));
        return ExitSuccess;
    }
    if (result.Succeeded()) {
        events.Done(DoneText(result));
        return ExitSuccess;
    }
    events.Error(ErrorKind(result), ResultMessage(result, options));
    return UpdateExitStatus(result);
}

int RunVersion(const CDeviceTarget& target, bool trace, bool json, bool quiet, CConsole console) {
    CEventOutput events(json, false, console.out, console.err, quiet);
    events.Note(OpeningLinkText(target));
    CDIDComms link;
    try {
        link.Open(target);
    } catch (const CException& error) {
        events.Error("link", LinkFailureText(target, error.what()) + "\n" + std::string(kUnchangedDevice));
        return ExitLinkNotOpened;
    } catch (const std::invalid_argument& error) {
        events.Error("usage", std::string("The TCP port is not a number: ") + error.what());
        return ExitUsage;
    }
    std::optional<CTraceLink> traced;
    if (trace) {
        traced.emplace(CommsRead, &link, CommsWrite, &link, console.err);
    }
    const CommsReadFunc read = trace ? CTraceLink::Read : CommsRead;
    const CommsWriteFunc write = trace ? CTraceLink::Write : CommsWrite;
    void* context = trace ? static_cast<void*>(&*traced) : static_cast<void*>(&link);
    FirmwareVersion version{};
    bool versionKnown = false;
    try {
        versionKnown = GetDeviceFirmwareVersion(read, context, write, context, version);
    } catch (const CException& error) {
        events.Error("device", std::string(error.what()) + "\n" + std::string(kUnchangedDevice));
        return ExitDeviceFailed;
    } catch (const std::system_error& error) {
        events.Error("device", std::string("The link to the device failed: ") + error.what() + "\n" +
                                   std::string(kUnchangedDevice));
        return ExitDeviceFailed;
    }
    link.Close();
    if (!versionKnown) {
        events.Error("device", kVersionUnreadable);
        return ExitDeviceFailed;
    }
    if (json) {
        events.DeviceVersion(FirmwareVersionText(version));
    } else {
        console.out << FirmwareVersionText(version) << std::endl;
    }
    return ExitSuccess;
}
