// didfw: the updater's jobs without a window, for terminals, scripts and servers.
#include "cli/command_line.h"
#include "cli/console_mode.h"
#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/file_commands.h"
#include "cli/fleet_command_line.h"
#include "cli/fleet_targets.h"
#include "cli/fleet_update.h"
#include "cli/help_style.h"
#include "cli/image_commands.h"
#include "cli/listing_commands.h"
#include "cli/terminal_size.h"
#include "cli/update_command.h"
#include "cli/usage_errors.h"
#include "common/firmware_version.h"
#include "common/help_names.h"
#include "common/system_error.h"
#include "common/utf8_path.h"
#include "link/serial_port.h"
#include "loader/image_format.h"
#include "packaging/embedded_firmware.h"
#include "packaging/resources.h"
#include "update/load_signals.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// What each exit status means, as the help shows it.
struct SExitStatusText {
    int status;
    std::string_view meaning;
};
const SExitStatusText kExitStatusTexts[] = {
    {ExitSuccess, "success"},
    {ExitFailure, "unexpected error"},
    {ExitUsage, "wrong command line"},
    {ExitBadImage, "the image cannot be opened, is malformed or damaged (nothing was sent to the device)"},
    {ExitLinkNotOpened, "the serial port or the TCP connection could not be opened"},
    {ExitDeviceFailed, "the device did not answer as it must, or the link failed during the exchange"},
    {ExitDowngradeRefused,
     "refused downgrade: the device runs newer firmware than the embedded one, or its version is unreadable"},
    {ExitCancelled, "cancelled at a question (--interactive)"},
    {ExitFileCommandFailed, "encrypt, decrypt or patch failed"},
    {ExitSomeNotLoaded, "several devices: some device was not loaded and confirmed (the summary and --report "
                        "say which)"},
    {ExitOtherFirmware,
     "the device restarted after the load with another firmware: the new one did not start"},
    {ExitNotConfirmed, "loaded, not confirmed: the restarted device gave no readable version within "
                       "--confirm-timeout"},
    // What interrupts a program, and how, is the system's own.
    {ExitInterrupted, HelpNames().interruptedStatus},
};

// info reads an executable before the image it carries: its status 3 also stands for a file that is none.
constexpr const char* kNoUpdaterExecutable =
    "the file is no updater executable or no whole one, or the image it carries is malformed or damaged";

// The help's list of the exit statuses a command can end with, one a line. erases: the command may erase a
// device, so that an interrupt must say whether it came before the erase. badImage, when given, is what
// status 3 means for the command instead.
std::string ExitStatusHelp(std::initializer_list<int> statuses, bool erases = true,
                           const char* badImage = nullptr) {
    std::string text = "Exit status:";
    for (const SExitStatusText& entry : kExitStatusTexts) {
        if (std::ranges::find(statuses, entry.status) != statuses.end()) {
            const std::string number = std::to_string(entry.status);
            std::string_view meaning = entry.meaning;
            if (entry.status == ExitInterrupted && !erases) {
                // A command that erases nothing is simply interrupted.
                meaning = HelpNames().interruptedReadOnly;
            } else if (entry.status == ExitBadImage && badImage != nullptr) {
                meaning = badImage;
            }
            // Indented, so that the manual page makes each a tagged paragraph.
            text += "\n" + std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + "  " +
                    std::string(meaning);
        }
    }
    if (erases && std::ranges::find(statuses, ExitInterrupted) != statuses.end()) {
        // How interrupts meet a load, below the statuses of the commands that load.
        text += "\n\n" + std::string(HelpNames().signalsHelp);
    }
    return text;
}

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
  the units found are listed and the run asks before it starts (default No) unless --yes is given;
  they are reached on --port.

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

constexpr const char* kImageCheckHelp = R"(The image is checked whole before anything is sent:
  data above FFFF (a load packet carries only the low 16 bits of an address, so they would be written
  over the data there) and S-records whose checksum does not match their bytes (a damaged file, which the
  device's loader would write as it stands) are refused, naming the line, unless --truncate-addresses or
  --ignore-checksums.)";

std::string InterruptedText(std::string_view signal, bool fleet) {
    return "Interrupted by " + std::string(signal) +
           (fleet ? " before any device was contacted; nothing was changed."
                  : " before the device was erased; its firmware is unchanged.");
}

// The command line as the system's shell takes it back.
std::string ShellCommand(const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& argument : arguments) {
        command += (command.empty() ? "" : " ") + ShellWord(argument);
    }
    return command;
}

// didfw help [COMMAND]: the help of didfw or of one command, as --help shows it.
int RunHelp(const CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        std::cout << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal)
                  << std::flush;
        return ExitSuccess;
    }
    if (const auto unknown = UnknownCommandMessage(app, topic)) {
        std::cerr << *unknown << std::endl;
        return ExitUsage;
    }
    std::cout << app.get_subcommand(topic)->help(app.get_name()) << std::flush;
    return ExitSuccess;
}

// The program's version and the version of the firmware it carries.
std::string VersionsText() {
    std::string embedded = "none";
    try {
        if (const auto text = ReadEmbeddedFirmware(RunningExecutableFile()).versionText) {
            embedded = *text;
        }
    } catch (const std::system_error&) {
        embedded = "unreadable";
    }
    const std::string program = GetProgramVersion();
    return "didfw " + (program.empty() ? std::string("(unknown version)") : program) +
           "\nembedded firmware " + embedded;
}

// The texts of --serial, --ip and --port, made into the command's target once the command line is read.
struct STargetOptions {
    std::string serialPort;
    std::string ipAddress;
    std::string tcpPort = "10001";
};

void AddTargetOptions(CLI::App& command, STargetOptions& options, CDeviceTarget& target) {
    auto* serial = command
                       .add_option("--serial", options.serialPort,
                                   "Serial port of a USB interface: " + std::string(SerialPortNameHelp()))
                       ->type_name("PORT");
    auto* ip = command
                   .add_option("--ip", options.ipAddress,
                               "IPv4 address of an Ethernet interface (not 0.0.0.0, 255.255.255.255 or a "
                               "multicast address)")
                   ->type_name("ADDRESS");
    auto* port = command.add_option("--port", options.tcpPort, "TCP port of the Ethernet interface")
                     ->type_name("PORT")
                     ->capture_default_str();
    serial->excludes(ip);
    // Wrong addresses and ports throw CTargetError from the parse, before anything is said or opened.
    command.callback([serial, ip, port, &options, &target] {
        if (port->count() > 0) {
            CheckTcpPortOption(options.tcpPort);
        }
        if (serial->count() + ip->count() == 0) {
            throw CLI::RequiredError("--serial or --ip");
        }
        if (port->count() > 0 && ip->count() == 0) {
            throw CLI::ValidationError("--port", "it is the TCP port of --ip");
        }
        target = serial->count() > 0 ? SerialTarget(options.serialPort)
                                     : SingleIpTarget(options.ipAddress, options.tcpPort, port->count() > 0);
    });
}

// The options that let through an image the whole-image check refuses by default, for a user who knows it.
void AddImageCheckOptions(CLI::App& command, CImageCheckOptions& options) {
    command.add_flag(
        "--truncate-addresses", options.truncateAddresses,
        "Take data above FFFF at the low 16 bits of their addresses, the only ones a load packet "
        "carries, as older updaters loaded them (without it such an image is refused)");
    command.add_flag(
        "--ignore-checksums", options.ignoreChecksums,
        "Take S-records whose checksum does not match their bytes as they stand (a damaged file; "
        "without it such an image is refused)");
}

// A command whose answer goes to standard output has not succeeded unless the answer was written: a script
// would take an empty output for the answer. Returns the status to end with.
int ResultWritten(int status, std::ostream& out) {
    out.flush();
    if (out) {
        return status;
    }
    // The stream keeps no reason; one more attempt at what it still holds leaves the system's for the thread.
    out.clear();
    ClearSystemReason();
    out.flush();
    const std::error_code reason = LastSystemReason(std::errc{});
    std::cerr << "didfw: the result could not be written to standard output"
              << (reason ? ": " + reason.message() : std::string()) << "." << std::endl;
    return status == ExitSuccess ? ExitFailure : status;
}

// Device commands: until a device is erased a signal ends didfw with a message; from the erase on it is held
// until the load has ended.
void InstallLoadSignals(bool json, bool fleet = false) {
    if (json) {
        LoadSignals::Install(
            [fleet](std::string_view signal) {
                return nlohmann::json{{"event", "error"},
                                      {"kind", "interrupted"},
                                      {"message", InterruptedText(signal, fleet)}}
                           .dump() +
                       "\n";
            },
            STDOUT_FILENO);
        return;
    }
    LoadSignals::Install(
        [fleet](std::string_view signal) { return "didfw: " + InterruptedText(signal, fleet) + "\n"; },
        STDERR_FILENO);
}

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

} // namespace

int main(int argc, char** argv) {
    PrepareConsole();
    // CLI11 reads C strings; these point into the UTF-8 arguments, which live until main returns.
    std::vector<std::string> arguments = ProgramArguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& argument : arguments) {
        utf8Argv.push_back(argument.data());
    }
    utf8Argv.push_back(nullptr);
    argv = utf8Argv.data();

    CLI::App app{"didfw updates the firmware of KESTA DALI interface devices (DIDs) without a window.",
                 "didfw"};
    app.require_subcommand(1);
    app.footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage, ExitLinkNotOpened,
                               ExitDeviceFailed, ExitDowngradeRefused, ExitCancelled, ExitFileCommandFailed,
                               ExitSomeNotLoaded, ExitOtherFirmware, ExitNotConfirmed, ExitInterrupted}));
    app.set_version_flag("-v,--version", VersionsText,
                         "Show didfw's version and that of the firmware it carries");

    CUpdateOptions update;
    CUpdateTargets updateTargets;
    auto* updateCommand = app.add_subcommand(
        "update", "Load firmware into a device, or into several at once: the embedded image (after a "
                  "downgrade check) or --image FILE");
    AddUpdateTargetOptions(*updateCommand, updateTargets);
    std::string fleetHelp(kFleetHelp);
    constexpr std::string_view kFleetInterrupts = "{fleet interrupts}";
    fleetHelp.replace(fleetHelp.find(kFleetInterrupts), kFleetInterrupts.size(), HelpNames().fleetInterrupts);
    updateCommand->footer(
        std::string(kConfirmationHelp) + "\n\n" + fleetHelp + "\n\n" + std::string(kImageCheckHelp) + "\n\n" +
        ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage, ExitLinkNotOpened,
                        ExitDeviceFailed, ExitDowngradeRefused, ExitCancelled, ExitSomeNotLoaded,
                        ExitOtherFirmware, ExitNotConfirmed, ExitInterrupted}));
    updateCommand->add_option("--image", update.imageFile, "A plain " + ImageFormatNames() + " image file")
        ->type_name("FILE");
    updateCommand->add_flag("--allow-downgrade", update.allowDowngrade,
                            "Load the embedded firmware even when the device runs a newer one");
    auto* interactiveFlag = updateCommand->add_flag("--interactive", update.interactive,
                                                    "Ask the window's questions on the terminal");
    updateCommand
        ->add_flag("-q,--quiet", update.quiet,
                   "Print only errors and the result: no warnings, notes or progress")
        ->excludes(interactiveFlag);
    updateCommand->add_flag("--json", update.json, "Print one JSON object per event on standard output");
    updateCommand->add_flag("--trace", update.trace, "Show every byte sent and received on standard error");
    AddImageCheckOptions(*updateCommand, update.imageCheck);
    bool noConfirm = false;
    auto* noConfirmFlag = updateCommand->add_flag(
        "--no-confirm", noConfirm,
        "Do not ask the restarted device its version after the load (for devices that need a power cycle "
        "to start it): the result is \"not confirmed\", the status 0");
    int confirmSeconds = static_cast<int>(kDefaultConfirmationBound.count());
    updateCommand
        ->add_option("--confirm-timeout", confirmSeconds,
                     "Seconds from the end of the load until the restarted device must have reported its "
                     "version")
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
    std::string expectVersion;
    updateCommand
        ->add_option("--expect-version", expectVersion,
                     "With --image: the version X.Y.Z the restarted device must report (without it, any "
                     "version that reads whole confirms the load)")
        ->type_name("X.Y.Z")
        ->excludes(noConfirmFlag);

    CDeviceTarget versionTarget;
    STargetOptions versionTargetOptions;
    bool versionTrace = false;
    auto* versionCommand = app.add_subcommand("version", "Show the version of the firmware a device runs");
    AddTargetOptions(*versionCommand, versionTargetOptions, versionTarget);
    // It only asks the device: an interrupt erases nothing.
    versionCommand->footer(ExitStatusHelp(
        {ExitSuccess, ExitFailure, ExitUsage, ExitLinkNotOpened, ExitDeviceFailed, ExitInterrupted}, false));
    versionCommand->add_flag("--trace", versionTrace, "Show every byte sent and received on standard error");
    bool versionQuiet = false;
    versionCommand->add_flag("-q,--quiet", versionQuiet, "Print only the version or the error");
    bool versionJson = false;
    versionCommand->add_flag("--json", versionJson, "Print one JSON object per event on standard output");

    std::string checkImage;
    bool checkEmbedded = false;
    auto* checkCommand = app.add_subcommand(
        "check", "Check an image as a load would, without a device, and estimate its load time");
    auto* checkFile = checkCommand->add_option("IMAGE", checkImage, "The image file");
    auto* embeddedFlag =
        checkCommand->add_flag("--embedded", checkEmbedded, "Check the image inside didfw itself");
    checkFile->excludes(embeddedFlag);
    bool checkJson = false;
    checkCommand->add_flag("--json", checkJson,
                           "Print the description as one JSON object on standard output");
    CImageCheckOptions checkOptions;
    AddImageCheckOptions(*checkCommand, checkOptions);
    checkCommand->footer(std::string(kImageCheckHelp) + "\n\n" +
                         ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage}));
    checkCommand->callback([checkFile, embeddedFlag] {
        if (checkFile->count() + embeddedFlag->count() == 0) {
            throw CLI::RequiredError("IMAGE or --embedded");
        }
    });

    std::string infoExecutable;
    auto* infoCommand = app.add_subcommand(
        "info", "Show what an updater executable carries (didfw itself by default), or why "
                "a file is none");
    infoCommand->add_option("EXECUTABLE", infoExecutable, "An updater executable");
    bool infoJson = false;
    infoCommand->add_flag("--json", infoJson, "Print the description as one JSON object on standard output");
    infoCommand->footer(
        ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitBadImage}, true, kNoUpdaterExecutable));

    auto* portsCommand = app.add_subcommand("ports", "List the serial ports");
    bool portsJson = false;
    portsCommand->add_flag("--json", portsJson, "Print the ports as one JSON array on standard output");
    portsCommand->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage}));
    int discoverWaitMs = 500;
    auto* discoverCommand =
        app.add_subcommand("discover", "Find Ethernet DALI interfaces on the local networks (UDP broadcast)");
    discoverCommand
        ->add_option("--timeout", discoverWaitMs,
                     "Milliseconds each of the 5 probe rounds waits for a first answer, and collection waits "
                     "after the last one, from 50 to 60000; whatever keeps arriving, discover ends 10 times "
                     "this long after it began")
        ->type_name("MS")
        ->capture_default_str()
        ->check(CLI::Range(50, 60000));
    bool discoverJson = false;
    discoverCommand->add_flag("--json", discoverJson,
                              "Print the units found as one JSON array on standard output");
    discoverCommand->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage}));

    std::string encryptFile;
    auto* encryptCommand =
        app.add_subcommand("encrypt", "Encrypt FILE into FILE.enc (the extension replaced)");
    encryptCommand->add_option("FILE", encryptFile, "The plain image file")->required();
    std::string decryptFile;
    auto* decryptCommand =
        app.add_subcommand("decrypt", "Decrypt FILE into FILE.rec (the extension replaced)");
    decryptCommand->add_option("FILE", decryptFile, "The encrypted image file")->required();
    bool decryptForce = false;
    decryptCommand->add_flag("--force", decryptForce,
                             "Write the result even when it does not begin as an image does (a file never "
                             "encrypted, or under another passphrase)");

    std::string patchInput;
    std::string patchImage;
    std::string patchVersion;
    std::string patchOutput;
    auto* patchCommand = app.add_subcommand(
        "patch", "Write a copy of an updater executable that carries another image and version");
    patchCommand->add_option("--exe", patchInput, "The updater executable to copy (a regular file)")
        ->type_name("FILE")
        ->required();
    patchCommand
        ->add_option("--image", patchImage, "The plain image file to embed; it must pass the check of a load")
        ->type_name("FILE")
        ->required();
    patchCommand
        ->add_option("--version", patchVersion,
                     "The version text of that image: three numbers from 0 to 255, such as 3.5.0")
        ->type_name("VERSION")
        ->required();
    patchCommand
        ->add_option(
            "--output", patchOutput,
            "Where to write the new executable: a new file, or a regular file it replaces (a link is "
            "followed); never --exe or --image")
        ->type_name("FILE")
        ->required();
    for (CLI::App* fileCommand : {encryptCommand, decryptCommand, patchCommand}) {
        fileCommand->footer(ExitStatusHelp({ExitSuccess, ExitFailure, ExitUsage, ExitFileCommandFailed}));
    }

    std::string helpTopic;
    auto* helpCommand = app.add_subcommand("help", "Show the commands, or what COMMAND does and takes");
    helpCommand->add_option("COMMAND", helpTopic, "The command");
    helpCommand->footer(ExitStatusHelp({ExitSuccess, ExitUsage}, false));

    ApplyHelpStyle(app);
    app.failure_message(
        [](const CLI::App* parsed, const CLI::Error& error) { return UsageErrorMessage(*parsed, error); });
    // Without a command, what there is to do, as a reminder; still a command line that does nothing.
    if (argc == 1) {
        std::cout << app.help() << std::flush;
        return ExitUsage;
    }
    if (const auto unknown = UnknownCommandMessage(app, argv[1])) {
        std::cerr << *unknown << std::endl;
        return ExitUsage;
    }
    // A consumer of the events of update or version learns why they ended also when the command line was
    // wrong.
    const bool events = arguments.size() > 1 && (arguments[1] == "update" || arguments[1] == "version") &&
                        std::ranges::find(arguments, "--json") != arguments.end();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        if (events) {
            WriteErrorEvent(std::cout, "usage", UsageErrorEventText(app, error));
        }
        return ExitUsage;
    } catch (const CTargetError& error) {
        ReportEarlyError(std::cout, std::cerr, events, "usage", error.what());
        return ExitUsage;
    }

    if (*helpCommand) {
        return RunHelp(app, helpTopic);
    }
    CConsole console{std::cin, std::cout, std::cerr, IsTerminal(STDERR_FILENO)};
    try {
        if (*updateCommand) {
            if (update.json) {
                console.terminal = false;
            }
            update.confirm = !noConfirm;
            update.confirmTimeout = std::chrono::seconds(confirmSeconds);
            if (!expectVersion.empty()) {
                const std::optional<FirmwareVersion> expected = ParseFirmwareVersionText(expectVersion);
                if (!expected) {
                    ReportEarlyError(
                        console.out, console.err, update.json, "usage",
                        "--expect-version '" + expectVersion +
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
                ReportEarlyError(
                    console.out, console.err, update.json, "usage",
                    "--skip-current compares each device's version with the image's, and an image "
                    "file carries none: give it with --expect-version X.Y.Z.");
                return ExitUsage;
            }
            if (updateTargets.canary > 0 && noConfirm) {
                ReportEarlyError(
                    console.out, console.err, update.json, "usage",
                    "--canary needs the confirmation: a canary passes only when its restarted device "
                    "reports the new firmware. Leave out --no-confirm.");
                return ExitUsage;
            }
            if (!IsSingleUpdate(updateTargets)) {
                return RunFleetCommand(update, updateTargets, ShellWord(arguments.front()), console);
            }
            try {
                update.target = SingleTarget(updateTargets);
                update.commandLine = ShellCommand(arguments);
                update.program = ShellWord(arguments.front());
            } catch (const CTargetError& error) {
                ReportEarlyError(console.out, console.err, update.json, "usage", error.what());
                return ExitUsage;
            }
            InstallLoadSignals(update.json);
            return RunUpdate(update, RunningExecutableFile(), console);
        }
        if (*versionCommand) {
            InstallLoadSignals(versionJson);
            return ResultWritten(RunVersion(versionTarget, versionTrace, versionJson, versionQuiet, console),
                                 console.out);
        }
        if (*checkCommand) {
            return ResultWritten(RunCheck(checkEmbedded ? std::string() : checkImage, RunningExecutablePath(),
                                          checkOptions, checkJson, console),
                                 console.out);
        }
        if (*infoCommand) {
            return ResultWritten(
                RunInfo(infoExecutable.empty() ? RunningExecutablePath() : PathFromUtf8(infoExecutable),
                        infoJson, console),
                console.out);
        }
        if (*portsCommand) {
            return ResultWritten(RunPorts(portsJson, console), console.out);
        }
        if (*discoverCommand) {
            return ResultWritten(RunDiscover(discoverWaitMs, discoverJson, console), console.out);
        }
        if (*encryptCommand) {
            return RunEncrypt(encryptFile, console);
        }
        if (*decryptCommand) {
            return RunDecrypt(decryptFile, decryptForce, console);
        }
        if (*patchCommand) {
            return RunPatch(PathFromUtf8(patchInput), patchImage, patchVersion, PathFromUtf8(patchOutput),
                            console);
        }
    } catch (const std::exception& error) {
        std::cerr << "didfw: " << error.what() << std::endl;
        return ExitFailure;
    }
    return ExitUsage;
}
