/*
 * Updates many devices in one run, with whatever can refuse the run placed before the first worker
 * thread starts: the image is read, the user warned and asked, and the report's file made. The
 * workers then take devices by index and record their steps on the board, while the calling thread
 * alone turns the board's events and the signal count into output. Image and settings are only
 * read by then, so the threads share nothing else that changes but the index counter. Once the
 * workers are joined, the devices' results give the exit status, the summary and the report.
 */
#include "cli/fleet_update.h"

#include "cli/exit_codes.h"
#include "cli/fleet_board.h"
#include "cli/fleet_device_job.h"
#include "cli/fleet_output.h"
#include "cli/image_error_text.h"
#include "cli/terminal_question.h"
#include "cli/warning_text.h"
#include "common/exception.h"
#include "common/output_path.h"
#include "common/update_messages.h"
#include "common/utf8_path.h"
#include "loader/image_file.h"
#include "packaging/atomic_file.h"
#include "packaging/embedded_firmware.h"
#include "packaging/image_file_problem.h"
#include "update/load_signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace {

using namespace UpdateMessages;

// Reads, decrypts (the embedded image) and checks the image; nothing when it cannot be used, after saying
// why.
std::optional<CFleetImage> ReadFleetImage(const CFleetOptions& options,
                                          const std::filesystem::path& executable, CFleetOutput& output) {
    CFleetImage image;
    std::unique_ptr<std::istream> stream;
    // An empty file name is what chooses the embedded image, here and in RunFleetUpdate.
    if (options.imageFile.empty()) {
        image.name = "the embedded firmware";
        image.embedded = true;
        const CEmbeddedFirmware firmware = ReadEmbeddedFirmware(executable);
        if (!firmware.image) {
            output.Error("image", "Unable to open firmware resource.");
            return std::nullopt;
        }
        // A text that is no version leaves the embedded version unknown: each device refuses the load as a
        // possible downgrade unless allowed.
        image.embeddedVersionText = firmware.versionText;
        if (firmware.versionText) {
            image.embeddedVersion = ParseFirmwareVersionText(*firmware.versionText);
        }
        stream = std::make_unique<std::istringstream>(*firmware.image);
    } else {
        image.name = options.imageFile;
    }
    try {
        // Opened inside the try, so that a file that cannot be opened is reported by the handlers
        // below, with stream still null.
        if (!stream) {
            stream = OpenImageFile(PathFromUtf8(options.imageFile));
        }
        image.imageCheck = options.imageCheck;
        image.plan = ReadImagePlan(*stream, options.imageCheck);
    } catch (const CImageError& error) {
        output.Error("image", image.embedded ? ImageErrorText("The embedded firmware", error)
                                             : ImageErrorText(image.name, error) +
                                                   ForeignImageNote(image.name, *stream));
        return std::nullopt;
    } catch (const CException& error) {
        // A null stream means that the opening itself failed, so there is no content to look into
        // and the error's own text has to do.
        const bool imageFileOpen = !options.imageFile.empty() && stream;
        output.Error("image", imageFileOpen ? ImageFileProblem(options.imageFile, *stream, error.what())
                                            : std::string(error.what()));
        return std::nullopt;
    }
    return image;
}

// Works on the copy of the devices the caller holds, so the number told can be a moment behind the
// workers.
std::size_t DevicesAtWork(const std::vector<CFleetDevice>& devices) {
    return static_cast<std::size_t>(std::ranges::count_if(devices, [](const CFleetDevice& device) {
        return device.stage != EFleetStage::Waiting && device.stage != EFleetStage::Finished;
    }));
}

std::string FirstInterruptNotice(std::string_view signal, std::size_t atWork) {
    return std::string(signal) + " received: no further device will be started; the " +
           std::to_string(atWork) + (atWork == 1 ? " device" : " devices") +
           " at work finish their updates. A second one stops those not yet erased, before their erase; a "
           "device whose erase has begun is never stopped, as that would leave it without firmware.";
}

std::string SecondInterruptNotice(std::string_view signal) {
    return "A second " + std::string(signal) +
           " received: the devices not yet erased stop before their erase, with their firmware unchanged; "
           "the erased ones finish their loads, and none waits any longer for its restart to be confirmed. "
           "Further signals change nothing.";
}

} // namespace

// Before any worker starts it returns ExitUsage, ExitBadImage, ExitCancelled or ExitFailure. After
// the loads it returns ExitSuccess or ExitSomeNotLoaded, or ExitFailure when the report cannot be
// written.
int RunFleetUpdate(const CFleetOptions& options, const std::filesystem::path& executable, CConsole console,
                   int terminalDescriptor) {
    // JSON wins over a terminal: with options.json set, no live lines are chosen even when the
    // console is one.
    const EFleetOutputMode mode = options.json       ? EFleetOutputMode::Json
                                  : console.terminal ? EFleetOutputMode::Terminal
                                                     : EFleetOutputMode::Lines;
    const bool embedded = options.imageFile.empty();
    CFleetOutput output(mode, console.out, console.err, terminalDescriptor,
                        embedded ? "the embedded firmware" : options.imageFile, options.confirmTimeout);
    const std::size_t count = options.targets.size();
    // An empty list has to end here: all_of further down is true for no devices, and the run would
    // count as a success.
    if (count == 0) {
        output.Error("usage",
                     "No device to update: name one with --ip, --serial, --targets or --discovered.");
        return ExitUsage;
    }
    // Zero or a negative number asks for the most, kMaxFleetJobs, and there is never more than one
    // worker a device: 8 jobs give 3 workers for 3 devices and 8 for 20.
    const auto jobs = static_cast<std::size_t>(
        std::min<int>(options.jobs > 0 ? options.jobs : kMaxFleetJobs, static_cast<int>(count)));

    output.Note("Updating " + std::to_string(count) + " devices with " +
                (embedded ? std::string("the embedded firmware") : options.imageFile) +
                (jobs == count ? ", all at once." : ", " + std::to_string(jobs) + " at a time."));
    // Read and checked whole once, before any link opens: a bad image never reaches a device.
    const std::optional<CFleetImage> image = ReadFleetImage(options, executable, output);
    if (!image) {
        return ExitBadImage;
    }
    // What each kind of link asks the user to see to, once however many devices use it.
    std::set<std::string_view> preparations;
    for (const CDeviceTarget& target : options.targets) {
        // insert tells whether the text is new, so ten devices with the same preparation print it
        // once; a link with nothing to prepare gives an empty text and is skipped.
        if (const std::string_view preparation = target.Preparation();
            !preparation.empty() && preparations.insert(preparation).second) {
            output.Note(WarningInformation(preparation));
        }
    }
    output.Note(WarningInformation(kDamageWarning));
    // One question for the whole site, after its warnings and before anything is made or opened. Enter means
    // No: a slip of the key must not update a site.
    if (options.ask) {
        if (!options.devicesListed) {
            console.err << "The devices to update:\n";
            for (const CDeviceTarget& target : options.targets) {
                console.err << "  " << target.Describe() << "\n";
            }
        }
        const std::string devices =
            count == 1 ? "this device" : "these " + std::to_string(count) + " devices";
        if (!AskOnTerminal(console, StartQuestion(devices), EDefaultAnswer::No)) {
            output.Error("cancelled", "The update was cancelled; nothing was sent to any device.");
            return ExitCancelled;
        }
    }

    // The report's file is made now, so that a folder it cannot be written to is known before any device
    // is touched.
    std::unique_ptr<CAtomicFile> report;
    if (!options.reportFile.empty()) {
        try {
            report = std::make_unique<CAtomicFile>(PathFromUtf8(options.reportFile));
        } catch (const COutputPathError& refusal) {
            output.Error("report", "The report " + options.reportFile +
                                       " cannot be written: " + refusal.what() + " Nothing was sent.");
            return ExitUsage;
        } catch (const std::system_error& error) {
            // A refused path counts as wrong usage, a system error as a failure of the run, hence
            // the two exit codes.
            output.Error("report", "The report " + options.reportFile +
                                       " cannot be written: " + error.what() + ". Nothing was sent.");
            return ExitFailure;
        }
    }

    // From here on a signal stops nothing at once: the devices look at the count (see below).
    LoadSignals::CountFromNow();
    // Settings, image and board stand outside the block below because the workers hold references
    // to them until they are joined at its end.
    CFleetSettings settings;
    settings.allowDowngrade = options.allowDowngrade;
    settings.confirm = options.confirm;
    settings.confirmTimeout = options.confirmTimeout;
    settings.expectVersion = options.expectVersion;
    settings.program = options.program;
    CFleetBoard board(options.targets);
    {
        // Declared before the workers, so it is destroyed after them. Leaving the block joins
        // every jthread, also when an exception leaves it, so the calling thread then waits for
        // the loads at work.
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> workers;
        for (std::size_t worker = 0; worker < jobs; ++worker) {
            workers.emplace_back([&] {
                // The atomic increment gives each index to one worker only. Each worker ends on an
                // index past the last: with 3 devices and 2 workers, 0 to 2 are updated, 3 and 4
                // end the loops, and next stands at 5.
                for (std::size_t device = next++; device < count; device = next++) {
                    // An interrupted worker keeps taking indices and finishes each device as not
                    // started. If it just returned, those devices would stay waiting and the loop
                    // below, which runs until all are finished, would not end.
                    if (LoadSignals::Count() > 0) {
                        board.Finish(device, EFleetResult::NotStarted, "interrupted",
                                     "An interrupt came before its turn.");
                        continue;
                    }
                    UpdateFleetDevice(*image, settings, board, device);
                }
            });
        }

        int interruptsTold = 0;
        auto drawn = std::chrono::steady_clock::time_point();
        for (bool last = false; !last;) {
            // Asked before the events are taken. A device that finishes between the two calls
            // costs one more round; in the other order its last events could be left on the board
            // unshown.
            last = board.AllFinished();
            const std::vector<CFleetEvent> events = board.Take(std::chrono::milliseconds(100));
            // Copied after the events were taken, so the devices are at least as far on as the
            // events shown with them.
            const std::vector<CFleetDevice> devices = board.Devices();
            for (const CFleetEvent& event : events) {
                output.Show(event, devices);
            }
            // A signal makes no event on the board, so its count is looked at in each round.
            const int interrupts = LoadSignals::Count();
            const std::string_view signal = LoadSignals::SignalName(LoadSignals::First());
            if (interrupts >= 1 && interruptsTold < 1) {
                output.Note(FirstInterruptNotice(signal, DevicesAtWork(devices)));
                // Setting the time back makes the redraw below due at once, so that the live lines
                // return right after the notice.
                drawn = {};
            }
            if (interrupts >= 2 && interruptsTold < 2) {
                output.Note(SecondInterruptNotice(signal));
                drawn = {};
            }
            // Capped at 2, as there are two notices. When both signals come within one round, both
            // notices are printed in order, the count told goes from 0 to 2, and a third signal
            // prints nothing.
            interruptsTold = std::max(interruptsTold, std::min(interrupts, 2));
            // Drawn again on every change, and now and then for a terminal whose size changed.
            const auto now = std::chrono::steady_clock::now();
            if (!events.empty() || last || now - drawn >= std::chrono::seconds(1)) {
                output.Redraw(devices);
                drawn = now;
            }
        }
        output.EndLive();
    }

    // Copied again after the workers are joined, so these are the final results.
    const std::vector<CFleetDevice> devices = board.Devices();
    const bool allLoaded = std::ranges::all_of(
        devices, [](const CFleetDevice& device) { return FleetResultSucceeded(device.result); });
    int status = allLoaded ? ExitSuccess : ExitSomeNotLoaded;
    // The summary carries the status the devices' results give. A report that fails below changes
    // only the exit code.
    const nlohmann::json summary = FleetSummary(
        devices, embedded ? "the embedded firmware" : options.imageFile,
        image->embeddedVersion ? std::optional(FirmwareVersionText(*image->embeddedVersion)) : std::nullopt,
        status);
    // Shown before the report is written, so that a failed write does not cost the user the
    // results.
    output.Summary(devices, summary);
    if (report) {
        try {
            // With the replace handler, bytes that are not valid UTF-8, as a system's message may
            // hold, become replacement characters; the default handler would throw and there would
            // be no report.
            report->Stream() << summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            report->Commit();
        } catch (const std::exception& error) {
            // The devices are done by now, so an exception is told and turned into an exit code
            // instead of leaving the function; it overrides ExitSuccess as well as
            // ExitSomeNotLoaded.
            output.Error("report",
                         "The report " + options.reportFile + " could not be written: " + error.what());
            status = ExitFailure;
        }
    }
    return status;
}
