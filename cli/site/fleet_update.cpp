/*
 * Runs one update over a list of devices, from the options to an exit status. RunFleetUpdate reads
 * the image, asks the user and opens the report and logs, so that what can refuse the run does so
 * before a device is started. Worker threads then take device indexes from a shared counter, ask
 * CRolloutPolicy before each one and tell it the end afterwards. Meanwhile the calling thread
 * takes the events from CFleetBoard, shows them through CFleetOutput and announces signals. Once
 * the workers have joined, the board's final state becomes the summary, the report and the status.
 */
#include "cli/site/fleet_update.h"

#include "cli/exit_codes.h"
#include "cli/image_error_text.h"
#include "cli/site/device_log.h"
#include "cli/site/fleet_board.h"
#include "cli/site/fleet_device_job.h"
#include "cli/site/fleet_output.h"
#include "cli/site/site_report.h"
#include "cli/terminal_question.h"
#include "cli/time_text.h"
#include "cli/update_result_text.h"
#include "cli/warning_text.h"
#include "common/exception.h"
#include "common/output_path.h"
#include "common/run_files.h"
#include "common/update_messages.h"
#include "common/utf8_path.h"
#include "loader/image_file.h"
#include "packaging/atomic_file.h"
#include "packaging/embedded_firmware.h"
#include "packaging/image_file_problem.h"
#include "packaging/resources.h"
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
    // Declared outside the try block because the handlers below look into the stream again to
    // explain what the file holds instead of an image.
    std::unique_ptr<std::istream> stream;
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
        // Still null only for an image file. It is opened inside the try block so that a failure
        // to open it is reported like a failure to read it.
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
        // When opening failed there is no stream to examine, so the exception's own text is used.
        // The embedded image has no file to describe either.
        const bool imageFileOpen = !options.imageFile.empty() && stream;
        output.Error("image", imageFileOpen ? ImageFileProblem(options.imageFile, *stream, error.what())
                                            : std::string(error.what()));
        return std::nullopt;
    }
    return image;
}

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

// The options of the run as the report gives them, by their names without "--".
nlohmann::json OptionsOf(const CFleetOptions& options, std::size_t jobs) {
    // An option not given becomes null in the report rather than an empty string.
    const auto textOrNull = [](const std::string& text) {
        return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
    };
    // Being a list of name and value pairs, this becomes a JSON object. "max_failures" keeps the
    // text as given and "max_failures_devices" the number it comes to: "10%" with 25 targets gives
    // 2. "jobs" is the number of workers really used, not the one asked for.
    return {
        {"check", options.check},
        {"skip_current", options.skipCurrent},
        {"canary", options.canary},
        {"max_failures",
         options.maxFailures ? nlohmann::json(options.maxFailures->Text()) : nlohmann::json()},
        {"max_failures_devices", options.maxFailures
                                     ? nlohmann::json(options.maxFailures->Devices(options.targets.size()))
                                     : nlohmann::json()},
        {"jobs", jobs},
        {"allow_downgrade", options.allowDowngrade},
        {"confirm", options.confirm},
        {"confirm_timeout", std::chrono::duration_cast<std::chrono::seconds>(options.confirmTimeout).count()},
        {"expect_version", options.expectVersion ? nlohmann::json(FirmwareVersionText(*options.expectVersion))
                                                 : nlohmann::json()},
        {"image", textOrNull(options.imageFile)},
        {"targets", textOrNull(options.targetsFile)},
        {"retry_from", textOrNull(options.retryFrom)},
        {"log_dir", textOrNull(options.logDir)},
        {"report", textOrNull(options.reportFile)}};
}

// The options that an update of one device takes as well, for the command that runs a device not started.
std::string DeviceOptions(const CFleetOptions& options) {
    // The words are joined by single spaces, with none in front, and the result is empty when each
    // option has its default.
    std::string words;
    const auto add = [&words](const std::string& word) { words += (words.empty() ? "" : " ") + word; };
    if (options.allowDowngrade) {
        add("--allow-downgrade");
    }
    if (options.expectVersion) {
        add("--expect-version " + FirmwareVersionText(*options.expectVersion));
    }
    if (options.skipCurrent) {
        add("--skip-current");
    }
    if (options.check) {
        add("--check");
    }
    if (!options.confirm) {
        // A timeout means nothing without a confirmation, so it is named only when confirming is
        // on, and then only when it differs from the default. It is given in whole seconds.
        add("--no-confirm");
    } else if (options.confirmTimeout != kDefaultConfirmationBound) {
        add("--confirm-timeout " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.confirmTimeout).count()));
    }
    return words;
}

// Makes the log folder and checks each device's log name in it before any device is touched; the names,
// or nothing after saying why they cannot be written.
std::optional<std::vector<std::string>>
PrepareLogs(const CFleetOptions& options, const std::filesystem::path& executable, CFleetOutput& output) {
    std::vector<CDeviceTarget> targets;
    for (const CSiteTarget& target : options.targets) {
        targets.push_back(target.target);
    }
    // RunFleetUpdate matches the names to the devices by index, so the targets are passed in the
    // order of options.targets.
    std::vector<std::string> names = DeviceLogNames(targets);
    const std::filesystem::path folder = PathFromUtf8(options.logDir);
    // Reports the reason and yields the empty result in one step, so that each failure below can
    // simply return it.
    const auto refuse = [&](const std::string& why) {
        output.Error("log",
                     "The log folder " + options.logDir + " cannot be used: " + why + " Nothing was sent.");
        return std::nullopt;
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Judged by whether a folder is there now, not by what create_directories returns, which is
    // false for a folder that already existed too. If no system error was set, something other
    // than a folder has that name.
    if (!std::filesystem::is_directory(folder)) {
        return refuse(error ? error.message() + "." : "it is no folder.");
    }
    // A log is appended to: one that is an input of the run would have the run's lines written into it.
    std::vector<SRunFile> inputs{{"the program", executable}};
    if (!options.imageFile.empty()) {
        inputs.push_back({"the image", PathFromUtf8(options.imageFile)});
    }
    // "-" is standard input, which has no path to compare with the logs.
    if (!options.targetsFile.empty() && options.targetsFile != "-") {
        inputs.push_back({"the targets file", PathFromUtf8(options.targetsFile)});
    }
    if (!options.retryFrom.empty()) {
        inputs.push_back({"the report retried from", PathFromUtf8(options.retryFrom)});
    }
    std::vector<SRunFile> logs;
    try {
        for (const std::string& name : names) {
            // Called only for the COutputPathError it may throw; the path it returns is not used.
            ResolveOutputPath(folder / PathFromUtf8(name));
            logs.push_back({"the log " + name, folder / PathFromUtf8(name)});
        }
        // Must come before the probe, which opens a log: a log that is also an input has to be
        // refused first. The probe takes names.front(), which relies on RunFleetUpdate having
        // turned away an empty list of targets.
        RefuseOutputsThatAreInputs(inputs, logs);
        // Opened first thing, so that a folder that takes no file is known now.
        CDeviceLog probe(folder / PathFromUtf8(names.front()));
    } catch (const COutputPathError& refusal) {
        return refuse(refusal.what());
    } catch (const CSameFileError& refusal) {
        return refuse(refusal.what());
    } catch (const std::system_error& failure) {
        return refuse(std::string(failure.what()) + ".");
    }
    return names;
}

// What the run note says of the pacing.
std::string PacingText(const CFleetOptions& options, std::size_t count) {
    // Each sentence starts with a space because the text is appended to the run's opening note. It
    // stays empty when no pacing was asked for.
    std::string text;
    if (options.canary > 0 && !options.check) {
        text += options.canary >= count
                    ? " Every device is a canary (--canary " + std::to_string(options.canary) + ")."
                    : " First the canary group (--canary " + std::to_string(options.canary) +
                          "); the others start only when every canary is loaded and confirmed.";
    }
    if (options.maxFailures && !options.check) {
        // The limit is worked out as the policy does it, so the note names the number that will
        // really stop the run: "10%" of 25 devices reads "Once 2 devices have failed
        // (--max-failures 10%)".
        const std::size_t limit = options.maxFailures->Devices(count);
        text += " Once " + std::to_string(limit) + (limit == 1 ? " device has" : " devices have") +
                " failed (--max-failures " + options.maxFailures->Text() + "), no further device starts.";
    }
    if (options.check && (options.canary > 0 || options.maxFailures)) {
        text += " A dry run loads nothing, so --canary and --max-failures change nothing in it.";
    }
    return text;
}

// Translates a device's result into what the policy counts. A result not listed falls to Neutral,
// so a new one does not count towards --max-failures until it is added here, though on a canary it
// still holds back the other devices.
ERolloutEnd RolloutEndOf(EFleetResult result) {
    switch (result) {
    case EFleetResult::Confirmed:
    case EFleetResult::Delivered:
    case EFleetResult::AlreadyCurrent:
        return ERolloutEnd::Passed;
    case EFleetResult::Failed:
    case EFleetResult::NotConfirmed:
    case EFleetResult::OtherFirmware:
        return ERolloutEnd::Failed;
    default:
        return ERolloutEnd::Neutral;
    }
}

} // namespace

// Returns the process's exit status. The early returns all lie before the first worker is created,
// so none of them leaves a device half done.
int RunFleetUpdate(const CFleetOptions& options, const std::filesystem::path& executable, CConsole console,
                   int terminalDescriptor) {
    // JSON wins over the terminal: with --json the events stay machine-readable even when a
    // terminal is attached.
    const EFleetOutputMode mode = options.json       ? EFleetOutputMode::Json
                                  : console.terminal ? EFleetOutputMode::Terminal
                                                     : EFleetOutputMode::Lines;
    const bool embedded = options.imageFile.empty();
    CFleetOutput output(mode, console.out, console.err, terminalDescriptor,
                        embedded ? "the embedded firmware" : options.imageFile, options.confirmTimeout);
    // Taken before the image is read and the question is asked, so the run's time in the report
    // includes the wait for the user's answer. It is the system clock because the report gives it
    // as a time of day.
    const auto runStarted = std::chrono::system_clock::now();
    const std::size_t count = options.targets.size();
    if (count == 0) {
        output.Error("usage",
                     "No device to update: name one with --ip, --serial, --targets or --discovered.");
        return ExitUsage;
    }
    // Zero or less means kMaxFleetJobs. There are never more workers than devices: 8 jobs for 3
    // devices give 3, as further threads would find nothing to take.
    const auto jobs = static_cast<std::size_t>(
        std::min<int>(options.jobs > 0 ? options.jobs : kMaxFleetJobs, static_cast<int>(count)));

    output.Note(std::string(options.check ? "Checking " : "Updating ") + std::to_string(count) +
                (count == 1 ? " device" : " devices") + " with " +
                (embedded ? std::string("the embedded firmware") : options.imageFile) +
                (jobs == count ? ", all at once." : ", " + std::to_string(jobs) + " at a time.") +
                PacingText(options, count));
    // Read and checked whole once, before any link opens: a bad image never reaches a device.
    const std::optional<CFleetImage> image = ReadFleetImage(options, executable, output);
    if (!image) {
        return ExitBadImage;
    }
    // What each kind of link asks the user to see to, once however many devices use it.
    std::set<std::string_view> preparations;
    if (options.check) {
        output.Note(kDryRunNote);
    } else {
        for (const CSiteTarget& target : options.targets) {
            // insert().second is true only for a text not met before, so three devices that share
            // one preparation text give a single note.
            if (const std::string_view preparation = target.target.Preparation();
                !preparation.empty() && preparations.insert(preparation).second) {
                output.Note(WarningInformation(preparation));
            }
        }
        output.Note(WarningInformation(kDamageWarning));
        // One question for the whole site, after its warnings and before anything is made or opened. Enter
        // means No: a slip of the key must not update a site. A dry run loads nothing and asks nothing.
        if (options.ask) {
            // The list goes to console.err, which keeps it out of the JSON events on console.out.
            // It is left out when options says the devices have been listed already.
            if (!options.devicesListed) {
                console.err << "The devices to update:\n";
                for (const CSiteTarget& target : options.targets) {
                    console.err << "  " << target.target.Describe() << "\n";
                }
            }
            const std::string devices =
                count == 1 ? "this device" : "these " + std::to_string(count) + " devices";
            if (!AskOnTerminal(console, StartQuestion(devices), EDefaultAnswer::No)) {
                output.Error("cancelled", "The update was cancelled; nothing was sent to any device.");
                return ExitCancelled;
            }
        }
    }

    // The report's file is made now, so that a folder it cannot be written to is known before any device
    // is touched.
    std::unique_ptr<CAtomicFile> report;
    if (!options.reportFile.empty()) {
        try {
            report = std::make_unique<CAtomicFile>(PathFromUtf8(options.reportFile));
        } catch (const COutputPathError& refusal) {
            // A refused path counts as wrong usage, while an error from the system below ends in
            // ExitFailure, so a calling script can tell the two apart.
            output.Error("report", "The report " + options.reportFile +
                                       " cannot be written: " + refusal.what() + " Nothing was sent.");
            return ExitUsage;
        } catch (const std::system_error& error) {
            output.Error("report", "The report " + options.reportFile +
                                       " cannot be written: " + error.what() + ". Nothing was sent.");
            return ExitFailure;
        }
    }

    // Filled in completely before the workers start, because they share this one object without a
    // lock.
    CFleetSettings settings;
    settings.allowDowngrade = options.allowDowngrade;
    settings.skipCurrent = options.skipCurrent;
    settings.check = options.check;
    settings.confirm = options.confirm;
    settings.confirmTimeout = options.confirmTimeout;
    settings.expectVersion = options.expectVersion;
    settings.program = options.program;
    settings.deviceOptions = DeviceOptions(options);
    CFleetBoard board(options.targets);
    if (!options.logDir.empty()) {
        // Comes after the question, so a cancelled run leaves no log folder behind.
        const std::optional<std::vector<std::string>> names = PrepareLogs(options, executable, output);
        if (!names) {
            return ExitUsage;
        }
        settings.logFolder = PathFromUtf8(options.logDir);
        for (std::size_t device = 0; device < count; ++device) {
            board.SetLogFile(device, (*names)[device]);
        }
    }

    // A dry run loads nothing: there is nothing for a canary to prove, nor a failure to stop at.
    CRolloutRules rules;
    rules.targets = count;
    rules.canary = options.check ? 0 : options.canary;
    rules.maxFailures = options.check ? std::nullopt : options.maxFailures;
    // Holds options by reference, which is sound because the policy is a local of this function
    // and ends before options does.
    rules.name = [&options](std::size_t device) { return options.targets[device].target.Describe(); };
    CRolloutPolicy policy(std::move(rules));

    // From here on a signal stops nothing at once: the devices look at the count (see below).
    LoadSignals::CountFromNow();
    {
        // The braces set the lifetime of the workers: each jthread joins when the vector is
        // destroyed at the closing brace. next is declared before the vector, so it outlives the
        // threads that count with it.
        std::atomic<std::size_t> next{0};
        std::vector<std::jthread> workers;
        for (std::size_t worker = 0; worker < jobs; ++worker) {
            workers.emplace_back([&] {
                // The atomic increment gives each index to exactly one worker, in rising order.
                // With 3 devices and 2 workers, these take 0 and 1, the first to finish takes 2,
                // and then both draw numbers past the end and stop. As the canaries are handed out
                // first, a worker that waits in MayStart never keeps an untaken canary from
                // running.
                for (std::size_t device = next++; device < count; device = next++) {
                    const std::optional<CNotStarted> held =
                        policy.MayStart(device, [] { return LoadSignals::Count() > 0; });
                    // Asked after MayStart, because the signal may have come during the wait there
                    // and MayStart then returns without having seen the canaries end. An interrupt
                    // takes precedence over a reason to hold back.
                    if (LoadSignals::Count() > 0) {
                        LeaveFleetDeviceUnstarted(settings, board, device, "interrupted",
                                                  "An interrupt came before its turn.");
                        // A device that was not started is reported as well: an interrupted canary
                        // left out here would be missing from the count that later devices wait
                        // for.
                        policy.Ended(device, ERolloutEnd::Neutral);
                        // Goes on instead of leaving the loop, so that each remaining device is
                        // marked as not started on the board, whose state ends the loop of the
                        // calling thread below.
                        continue;
                    }
                    if (held) {
                        LeaveFleetDeviceUnstarted(settings, board, device, held->kind, held->message);
                        policy.Ended(device, ERolloutEnd::Neutral);
                        continue;
                    }
                    UpdateFleetDevice(*image, settings, board, device);
                    // The outcome is read back from the board, so Ended has to follow
                    // UpdateFleetDevice. Only then may waiting devices be let go on the strength
                    // of it.
                    const EFleetResult result = board.Result(device);
                    policy.Ended(device, RolloutEndOf(result), FleetResultName(result));
                }
            });
        }

        int interruptsTold = 0;
        auto drawn = std::chrono::steady_clock::time_point();
        for (bool last = false; !last;) {
            // Asked before Take, so that the last pass still collects and shows the events that
            // led up to the end. Asked afterwards, the loop could stop with an event not yet
            // shown.
            last = board.AllFinished();
            const std::vector<CFleetEvent> events = board.Take(std::chrono::milliseconds(100));
            // Fetched after the events, so the devices are at least as far along as the events
            // shown with them.
            const std::vector<CFleetDevice> devices = board.Devices();
            for (const CFleetEvent& event : events) {
                output.Show(event, devices);
            }
            const int interrupts = LoadSignals::Count();
            const std::string_view signal = LoadSignals::SignalName(LoadSignals::First());
            // Two signals within one pass give both notices in order, because interruptsTold is
            // brought up to date only after both checks.
            if (interrupts >= 1 && interruptsTold < 1) {
                output.Note(FirstInterruptNotice(signal, DevicesAtWork(devices)));
                // Puts the last drawing far back in time, so that the live lines are drawn again
                // below the note in this same pass.
                drawn = {};
            }
            if (interrupts >= 2 && interruptsTold < 2) {
                output.Note(SecondInterruptNotice(signal));
                drawn = {};
            }
            // Capped at 2, as there are only two notices; a third signal adds no text.
            interruptsTold = std::max(interruptsTold, std::min(interrupts, 2));
            // Drawn again on every change, and now and then for a terminal whose size changed.
            const auto now = std::chrono::steady_clock::now();
            if (!events.empty() || last || now - drawn >= std::chrono::seconds(1)) {
                output.Redraw(devices);
                drawn = now;
            }
        }
        // By now the board counts the devices as finished, so the join at the closing brace waits
        // only for the workers' last calls to the policy.
        output.EndLive();
    }

    // Read again after the join, when no worker can change the board any more. The vector is not
    // const because the commands for unstarted devices are filled in below.
    std::vector<CFleetDevice> devices = board.Devices();
    // A dry run succeeds when each device gave an answer, as nothing was to be loaded. Otherwise a
    // single device without success makes the status ExitSomeNotLoaded.
    const bool allWell = std::ranges::all_of(devices, [&options](const CFleetDevice& device) {
        return options.check ? FleetResultAnswered(device.result) : FleetResultSucceeded(device.result);
    });
    int status = allWell ? ExitSuccess : ExitSomeNotLoaded;
    std::string heldBack = policy.HeldBack();
    for (CFleetDevice& device : devices) {
        if (device.result == EFleetResult::NotStarted) {
            device.command = DeviceCommand(*image, settings, device.target);
            // The policy's reason comes first. If it held nothing back, the first unstarted device
            // in list order supplies the reason, such as "interrupted".
            if (heldBack.empty()) {
                heldBack = device.kind;
            }
        }
    }
    CSiteRunInfo run;
    run.image = embedded ? "the embedded firmware" : options.imageFile;
    // A known embedded version is both what is loaded and what is expected, so it goes before
    // --expect-version. For an image file only the expected version can be given, and imageVersion
    // stays unset.
    if (image->embeddedVersion) {
        run.imageVersion = FirmwareVersionText(*image->embeddedVersion);
        run.expectedVersion = run.imageVersion;
    } else if (options.expectVersion) {
        run.expectedVersion = FirmwareVersionText(*options.expectVersion);
    }
    run.started = runStarted;
    run.finished = std::chrono::system_clock::now();
    run.options = OptionsOf(options, jobs);
    run.heldBack = heldBack;
    run.check = options.check;
    run.exitStatus = status;
    // The same JSON value feeds the summary and the report file, so the two cannot disagree.
    const nlohmann::json summary = SiteReport(devices, run);
    output.Summary(devices, summary);
    if (report) {
        try {
            // A label may come from a targets file in ANSI text and so hold bytes that are not
            // UTF-8. With replace, dump writes U+FFFD for them, where its default would throw and
            // leave the run without a report.
            report->Stream() << summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
            // Commit comes only after the whole text went into the stream; an exception from
            // either step ends up in the handler below.
            report->Commit();
        } catch (const std::exception& error) {
            output.Error("report",
                         "The report " + options.reportFile + " could not be written: " + error.what());
            // Overrides the devices' outcome: even when each one was loaded, a run whose report
            // could not be written does not end in success.
            status = ExitFailure;
        }
    }
    return status;
}
