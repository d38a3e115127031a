// didfw update: one device, or several at once (a site).
#include "cli/commands/command_help.h"
#include "cli/commands/command_options.h"
#include "cli/commands/command_results.h"
#include "cli/commands/commands.h"
#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/site/fleet_command_line.h"
#include "cli/site/fleet_targets.h"
#include "cli/site/fleet_update.h"
#include "cli/update_command.h"
#include "common/firmware_version.h"
#include "common/help_names.h"
#include "loader/image_format.h"
#include "packaging/resources.h"
#include "packaging/shell_word.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kConfirmationHelp = R"(After the load:
  Once the end of the load ("CC") is delivered, the device restarts with its new firmware. didfw waits a
  moment, then asks its version again and again (each second at first, then waiting longer each time, up
  to 10 s, for a device that answers slowly) until it answers or --confirm-timeout passes: the
  embedded firmware's version (with --image, the --expect-version, or any version that reads whole) is
  success; another version is status 10, nothing readable status 11 (loaded, not confirmed: it may need a
  power cycle, and `didfw version` checks it later). --no-confirm leaves this out. An interrupt during the
  wait ends it at once: nothing is at risk any more.)";

// The help of an update of several devices; what interrupts do there is the system's own paragraph.
constexpr std::string_view kFleetHelp = R"(Several devices at once:
  Give --ip and --serial more than once, mixed, together with --targets FILE and --discovered. Each
  device gets its own link and the same steps as a single update, all at the same time (--jobs N bounds
  how many); the image is read and checked once, before any link opens. A device on a newer firmware
  than the embedded one is skipped unless --allow-downgrade. A device that fails does not stop the
  others. A device named twice is refused before anything is sent. --trace and --interactive follow one
  device only.

{fleet interrupts}

  The end is a summary (device, firmware before and after, time, result); the status is 0 when every
  device was loaded and confirmed (with --no-confirm: delivered) and 9 when some was not (also after
  Ctrl-C). --report FILE writes the summary as JSON.

  A targets file is a regular file of at most 1 MiB, or - for standard input; one that lists no device
  is refused. Outputs replace regular files only (a link is followed), never a device, a pipe, the
  standard output or a file the run reads (the image, the targets file, didfw itself). With --discovered
  the units found are listed (and reached on --port). On a terminal the run asks once before it starts
  (Enter means No), unless --yes; without a terminal it asks nothing, and --discovered then needs
  --yes. A dry run (--check) asks nothing.

A site rollout:
  --canary N updates the first N targets (arguments first, then the targets file) alone; only when every
  one of them is loaded and confirmed (or already current) do the others start, otherwise none does.
  --max-failures N (or N% of the targets, rounded down) starts no further device once N have failed
  (failed, loaded but not confirmed, or another firmware runs); devices at work finish, none is stopped.
  Devices held back are "not started", and the report gives each one's command.

  --skip-current leaves alone a device that already runs the image's version (the embedded firmware's,
  or --expect-version): only "gsetM" and "gife\r" reach it, its result is "already current", and it
  counts as success. --check is a dry run: it opens each link, reads each version and says what an update would
  do (load, refuse a downgrade, skip as current, cannot reach), sending nothing but "gsetM" and
  "gife\r"; status 0 when every device answered (one device: its own status), 9 otherwise.

  --retry-from REPORT updates the devices of an earlier --report that did not end "loaded and confirmed"
  or "already current", in its order, with the other options of this run. --log-dir DIR writes one log per
  device (tcp-A.B.C.D_PORT.log, serial-NAME.log): time-stamped messages, versions, every byte as --trace
  shows it, and the result, written as the run goes and appended to by later runs.

  In a targets file, '# label' after a device names it ("ip 10.0.0.5  # plant room, 3rd floor"); the
  summary, the report and the JSON events carry the label.)";

constexpr const char* kQuestionHelp = R"(Before the update:
  The warnings are printed; on a terminal (standard input and standard error) didfw then asks once
  before it opens the link, "Continue with the firmware update of DEVICE? [Y/n]": Enter means Yes for
  the one device named, and No for several (see below). --yes asks nothing, for scripts; without a
  terminal nothing is asked and no question is printed. --interactive asks the window's questions
  instead, each in its own words, also from a pipe. No is status 7, with nothing sent.)";

// An update of several devices; until the first link opens, a signal ends didfw as before any load.
int RunFleetCommand(const CUpdateOptions& update, const CUpdateTargets& targets, std::string_view program,
                    CConsole console) {
    if (update.trace || update.interactive) {
        ReportEarlyError(console.out, console.err, update.json, "usage",
                         "--trace and --interactive follow one device: give one --ip or --serial.");
        return ExitUsage;
    }
    if (update.quiet) {
        ReportEarlyError(
            console.out, console.err, update.json, "usage",
            "--quiet is for one device; an update of several always shows each device's state and "
            "the summary.");
        return ExitUsage;
    }
    if (const int status =
            CheckReportFile(targets, update.imageFile, RunningExecutablePath(), update.json, console);
        status != ExitSuccess) {
        return status;
    }
    InstallLoadSignals(update.json, true);
    CFleetOptions fleet;
    fleet.imageFile = update.imageFile;
    fleet.allowDowngrade = update.allowDowngrade;
    fleet.confirm = update.confirm;
    fleet.confirmTimeout = update.confirmTimeout;
    fleet.expectVersion = update.expectVersion;
    fleet.imageCheck = update.imageCheck;
    fleet.json = update.json;
    fleet.jobs = targets.jobs;
    fleet.reportFile = targets.reportFile;
    fleet.program = program;
    fleet.canary = static_cast<std::size_t>(targets.canary);
    fleet.maxFailures = targets.maxFailures;
    fleet.skipCurrent = update.skipCurrent;
    fleet.check = update.check;
    fleet.retryFrom = targets.retryFrom;
    fleet.targetsFile = targets.targetsFile;
    fleet.logDir = targets.logDir;
    fleet.ask = !targets.yes && console.canAsk;
    fleet.devicesListed = targets.discovered && targets.ip.empty() && targets.serial.empty() &&
                          targets.targetsFile.empty() && targets.retryFrom.empty();
    if (const int status = CollectTargets(targets, update.json, console, fleet.targets);
        status != ExitSuccess) {
        return status;
    }
    if (fleet.targets.empty()) {
        // Only a report whose every device ended well leaves nothing to do: that is success, not a mistake.
        const std::string text = "Nothing to retry: every device of " + targets.retryFrom +
                                 " was loaded and confirmed or is already current. Nothing was sent.";
        if (update.json) {
            console.out << nlohmann::json{{"event", "note"}, {"text", text}}.dump() << std::endl;
        } else {
            console.err << text << std::endl;
        }
        return ExitSuccess;
    }
    return RunFleetUpdate(fleet, RunningExecutableFile(), console, STDERR_FILENO);
}

// The options of an update, as the command line gives them, until it runs.
struct SUpdateCommandLine {
    CUpdateOptions update;
    CUpdateTargets targets;
    bool noConfirm = false;
    int confirmSeconds = static_cast<int>(kDefaultConfirmationBound.count());
    std::string expectVersion;
};

// What the options say only together, checked before anything is sent; the status to end with when they do
// not fit.
std::optional<int> RefuseOptionsThatDoNotFit(SUpdateCommandLine& line, CConsole console) {
    CUpdateOptions& update = line.update;
    if (!line.expectVersion.empty()) {
        const std::optional<FirmwareVersion> expected = ParseFirmwareVersionText(line.expectVersion);
        if (!expected) {
            ReportEarlyError(console.out, console.err, update.json, "usage",
                             "--expect-version '" + line.expectVersion +
                                 "' is not a version: give three numbers from 0 to 255, such as 3.5.0.");
            return ExitUsage;
        }
        if (update.imageFile.empty()) {
            ReportEarlyError(console.out, console.err, update.json, "usage",
                             "--expect-version is for an image given with --image; the embedded "
                             "firmware's own version is expected of the device.");
            return ExitUsage;
        }
        update.expectVersion = *expected;
    }
    if (update.skipCurrent && !update.imageFile.empty() && !update.expectVersion) {
        ReportEarlyError(console.out, console.err, update.json, "usage",
                         "--skip-current compares each device's version with the image's, and an image "
                         "file carries none: give it with --expect-version X.Y.Z.");
        return ExitUsage;
    }
    if (line.targets.canary > 0 && line.noConfirm) {
        ReportEarlyError(console.out, console.err, update.json, "usage",
                         "--canary needs the confirmation: a canary passes only when its restarted device "
                         "reports the new firmware. Leave out --no-confirm.");
        return ExitUsage;
    }
    return std::nullopt;
}

int RunUpdateCommand(SUpdateCommandLine& line, SCommandRun& run) {
    CUpdateOptions& update = line.update;
    CConsole console = run.console;
    if (update.json) {
        console.terminal = false;
    }
    update.confirm = !line.noConfirm;
    update.confirmTimeout = std::chrono::seconds(line.confirmSeconds);
    if (const std::optional<int> refused = RefuseOptionsThatDoNotFit(line, console)) {
        return *refused;
    }
    if (!IsSingleUpdate(line.targets)) {
        return RunFleetCommand(update, line.targets, ShellWord(run.arguments.front()), console);
    }
    try {
        update.target = SingleTarget(line.targets);
        update.commandLine = ShellCommand(run.arguments);
        update.program = ShellWord(run.arguments.front());
    } catch (const CTargetError& error) {
        ReportEarlyError(console.out, console.err, update.json, "usage", error.what());
        return ExitUsage;
    }
    update.yes = line.targets.yes;
    InstallLoadSignals(update.json);
    return RunUpdate(update, RunningExecutableFile(), console);
}

} // namespace

SCommand AddUpdateCommand(CLI::App& app) {
    auto line = std::make_shared<SUpdateCommandLine>();
    CUpdateOptions& update = line->update;
    auto* updateCommand = app.add_subcommand(
        "update", "Load firmware into a device, or into several at once: the embedded image (after a "
                  "downgrade check) or --image FILE");
    AddUpdateTargetOptions(*updateCommand, line->targets);
    std::string fleetHelp(kFleetHelp);
    constexpr std::string_view kFleetInterrupts = "{fleet interrupts}";
    fleetHelp.replace(fleetHelp.find(kFleetInterrupts), kFleetInterrupts.size(), HelpNames().fleetInterrupts);
    updateCommand->footer(
        std::string(kQuestionHelp) + "\n\n" + std::string(kConfirmationHelp) + "\n\n" + fleetHelp + "\n\n" +
        ImageCheckHelp() + "\n\n" +
        ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage, ExitLinkNotOpened,
                        ExitDeviceFailed, ExitDowngradeRefused, ExitCancelled, ExitSomeNotLoaded,
                        ExitOtherFirmware, ExitNotConfirmed, ExitInterrupted}));
    updateCommand->add_option("--image", update.imageFile, "A plain " + ImageFormatNames() + " image file")
        ->type_name("FILE");
    updateCommand->add_flag("--allow-downgrade", update.allowDowngrade,
                            "Load the embedded firmware even when the device runs a newer one");
    auto* interactiveFlag = updateCommand->add_flag(
        "--interactive", update.interactive,
        "Ask the window's questions, each in its own words, wherever standard input comes from");
    interactiveFlag->excludes(updateCommand->get_option("--yes"));
    updateCommand
        ->add_flag("-q,--quiet", update.quiet,
                   "Print only errors and the result: no warnings, notes or progress")
        ->excludes(interactiveFlag);
    updateCommand->add_flag("--json", update.json, "Print one JSON object per event on standard output");
    updateCommand->add_flag("--trace", update.trace, "Show every byte sent and received on standard error");
    AddImageCheckOptions(*updateCommand, update.imageCheck);
    auto* noConfirmFlag = updateCommand->add_flag(
        "--no-confirm", line->noConfirm,
        "Do not ask the restarted device its version after the load (for devices that need a power cycle "
        "to start it): the result is \"not confirmed\", the status 0");
    updateCommand
        ->add_option("--confirm-timeout", line->confirmSeconds,
                     "Seconds from the end of the load until the restarted device must have reported its "
                     "version")
        ->type_name("SECONDS")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600))
        ->type_name("SECONDS")
        ->excludes(noConfirmFlag);
    auto* checkFlag = updateCommand->add_flag(
        "--check", update.check,
        "A dry run: ask each device its version and say what an update would do; nothing else is sent");
    checkFlag->excludes(interactiveFlag);
    updateCommand->add_flag("--skip-current", update.skipCurrent,
                            "Leave alone a device that already runs the image's version (the embedded "
                            "firmware's, or --expect-version): its result is \"already current\"");
    updateCommand
        ->add_option("--expect-version", line->expectVersion,
                     "With --image: the version X.Y.Z the restarted device must report (without it, any "
                     "version that reads whole confirms the load)")
        ->type_name("X.Y.Z")
        ->excludes(noConfirmFlag);
    return {updateCommand, [line](SCommandRun& run) { return RunUpdateCommand(*line, run); }};
}
