#include "cli/update_command.h"

#include "cli/device_state.h"
#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/image_error_text.h"
#include "cli/image_problem.h"
#include "cli/trace_link.h"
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
#include "update/load_guard_link.h"
#include "update/load_signals.h"

#include <filesystem>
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

std::string VersionText(const FirmwareVersion& version) {
    return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

// For a serial port that does not exist, where to find the names of those that do.
std::string PortsHint(const CDeviceTarget& target) {
    if (target.kind != "serial") {
        return {};
    }
    const std::filesystem::path path =
        target.address.starts_with('/') ? target.address : "/dev/" + target.address;
    std::error_code error;
    if (std::filesystem::exists(path, error) || error) {
        return {};
    }
    return "\n`didfw ports` lists the serial ports of this computer.";
}

// The link with the callbacks the loader gets: straight through, or through the trace.
class CDeviceSession {
public:
    CDeviceSession(bool trace, std::ostream& traceStream) {
        if (trace) {
            trace_.emplace(CommsRead, &link_, CommsWrite, &link_, traceStream);
        }
    }

    // Opens the link; returns an exit code other than ExitSuccess after reporting why it failed.
    int Open(const CDeviceTarget& target, CEventOutput& events) {
        // Said first, as opening can wait: for a connection, up to its time-out.
        events.Note(OpeningLinkText(target));
        try {
            link_.Open(target);
        } catch (const CException& error) {
            events.Error("link", std::string(error.what()) + PortsHint(target) +
                                     std::string(target.OpenFailedHint()) + "\n" +
                                     std::string(kUnchangedDevice));
            return ExitLinkNotOpened;
        } catch (const std::invalid_argument& error) {
            events.Error("usage", std::string("The TCP port is not a number: ") + error.what());
            return ExitUsage;
        }
        return ExitSuccess;
    }

    CommsReadFunc Read() const { return trace_ ? CTraceLink::Read : CommsRead; }
    CommsWriteFunc Write() const { return trace_ ? CTraceLink::Write : CommsWrite; }
    void* Context() { return trace_ ? static_cast<void*>(&*trace_) : static_cast<void*>(&link_); }

    void WaitUntilDelivered() { link_.WaitUntilDelivered(); }

    void Close() {
        if (link_.IsOpen()) {
            link_.Close();
        }
    }

private:
    CDIDComms link_;
    std::optional<CTraceLink> trace_;
};

// Runs one step against the device and turns its failure into the right exit code; the message ends with
// what deviceState says the device holds now.
template <typename Step, typename State>
int DeviceStep(CEventOutput& events, Step&& step, State&& deviceState) {
    try {
        step();
    } catch (const CImageError& error) {
        events.Error("image", std::string(error.what()) + "\n" + deviceState());
        return ExitBadImage;
    } catch (const CException& error) {
        events.Error("device", std::string(error.what()) + "\n" + deviceState());
        return ExitDeviceFailed;
    } catch (const std::system_error& error) {
        events.Error("device",
                     std::string("The link to the device failed: ") + error.what() + "\n" + deviceState());
        return ExitDeviceFailed;
    }
    return ExitSuccess;
}

template <typename Step>
int DeviceStep(CEventOutput& events, Step&& step) {
    return DeviceStep(events, std::forward<Step>(step), [] { return std::string(kUnchangedDevice); });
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
    std::unique_ptr<std::istream> image;
    CDowngradeCheck downgrade;
    if (embedded) {
        const CEmbeddedFirmware firmware = ReadEmbeddedFirmware(executable);
        if (!firmware.image) {
            events.Error("image", "Unable to open firmware resource.");
            return ExitBadImage;
        }
        // A text that is no version leaves the embedded version unknown, which the downgrade check refuses.
        downgrade.embeddedText = firmware.versionText;
        if (firmware.versionText) {
            downgrade.embedded = ParseFirmwareVersionText(*firmware.versionText);
        }
        image = std::make_unique<std::istringstream>(*firmware.image);
    }
    CImagePlan plan;
    try {
        if (!embedded) {
            image = OpenImageFile(PathFromUtf8(options.imageFile));
        }
        plan = ReadImagePlan(*image, options.imageCheck);
    } catch (const CImageError& error) {
        events.Error("image", embedded ? ImageErrorText("The embedded firmware", error)
                                       : ImageErrorText(options.imageFile, error) +
                                             ForeignImageNote(options.imageFile, *image));
        return ExitBadImage;
    } catch (const CException& error) {
        events.Error("image", !embedded && image ? ImageFileProblem(options.imageFile, *image, error.what())
                                                 : std::string(error.what()));
        return ExitBadImage;
    }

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

    CDeviceSession session(options.trace, console.err);
    if (const int status = session.Open(options.target, events); status != ExitSuccess) {
        return status;
    }

    if (embedded) {
        FirmwareVersion deviceVersion{};
        bool versionKnown = false;
        const int status = DeviceStep(events, [&] {
            versionKnown = GetDeviceFirmwareVersion(session.Read(), session.Context(), session.Write(),
                                                    session.Context(), deviceVersion);
        });
        if (status != ExitSuccess) {
            return status;
        }
        if (versionKnown) {
            events.DeviceVersion(VersionText(deviceVersion));
            downgrade.device = deviceVersion;
        }
        // A version that could not be read may be any version, a newer one too.
        if (downgrade.PossibleDowngrade()) {
            const std::string what = downgrade.Text();
            if (options.allowDowngrade) {
                events.Note(what + " Loading it anyway (--allow-downgrade).");
            } else if (!options.interactive) {
                events.Error("downgrade",
                             what + " Nothing was loaded; give --allow-downgrade to load it anyway.");
                return ExitDowngradeRefused;
            } else {
                events.Note(what);
                if (!AskYes(console, downgrade.Question())) {
                    events.Error("downgrade", what + " Nothing was loaded.");
                    return ExitDowngradeRefused;
                }
            }
        }
    }

    // From the erase on, signals are held until didfw exits: its last words are the load's result.
    CLoadGuardLink guarded(
        session.Read(), session.Context(), session.Write(), session.Context(),
        [&events](std::string_view signal) { events.Note(LoadSignals::HeldSignalNotice(signal), true); },
        CLoadGuardLink::EAfterLoad::KeepHolding);
    const int status = DeviceStep(
        events,
        [&] {
            LoadFirmware(CLoadGuardLink::Read, &guarded, CLoadGuardLink::Write, &guarded,
                         CEventOutput::ProgressCallback, &events, plan);
            // Complete only once the end command has surely left for the device.
            session.WaitUntilDelivered();
        },
        [&] {
            return guarded.Erased() ? ErasedDeviceState(options.commandLine, embedded, options.allowDowngrade)
                                    : std::string(kUnchangedDevice);
        });
    session.Close();
    if (status != ExitSuccess) {
        return status;
    }
    events.Done("Firmware load complete.");
    return ExitSuccess;
}

int RunVersion(const CDeviceTarget& target, bool trace, bool json, bool quiet, CConsole console) {
    CEventOutput events(json, false, console.out, console.err, quiet);
    CDeviceSession session(trace, console.err);
    if (const int status = session.Open(target, events); status != ExitSuccess) {
        return status;
    }
    FirmwareVersion version{};
    bool versionKnown = false;
    const int status = DeviceStep(events, [&] {
        versionKnown = GetDeviceFirmwareVersion(session.Read(), session.Context(), session.Write(),
                                                session.Context(), version);
    });
    session.Close();
    if (status != ExitSuccess) {
        return status;
    }
    if (!versionKnown) {
        events.Error("device", kVersionUnreadable);
        return ExitDeviceFailed;
    }
    if (json) {
        events.DeviceVersion(VersionText(version));
    } else {
        console.out << VersionText(version) << std::endl;
    }
    return ExitSuccess;
}
