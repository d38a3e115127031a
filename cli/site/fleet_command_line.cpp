#include "cli/site/fleet_command_line.h"

#include "cli/event_output.h"
#include "cli/exit_codes.h"
#include "cli/site/fleet_targets.h"
#include "cli/site/fleet_update.h"
#include "cli/site/site_report.h"
#include "common/output_path.h"
#include "common/run_files.h"
#include "common/small_input.h"
#include "common/utf8_path.h"
#include "discovery/lantronix_discovery.h"
#include "link/link_kinds.h"
#include "link/serial_port.h"

#include <algorithm>
#include <istream>
#include <ostream>

void AddUpdateTargetOptions(CLI::App& command, CUpdateTargets& targets) {
    auto* serial = command.add_option("--serial", targets.serial, OptionHelp("serial", true))
                       ->type_name("PORT")
                       ->allow_extra_args(false);
    auto* ip = command.add_option("--ip", targets.ip, OptionHelp("ip", true))
                   ->type_name("ADDRESS")
                   ->allow_extra_args(false);
    auto* port =
        command.add_option("--port", targets.port, "TCP port of the Ethernet interfaces named without one")
            ->type_name("PORT")
            ->capture_default_str();
    auto* file = command
                     .add_option("--targets", targets.targetsFile,
                                 "A file of devices to update, one a line: \"ip A.B.C.D[:PORT]\" or \"serial "
                                 "PORT\"; '#' starts a comment. A regular file of at most 1 MiB, or - for "
                                 "standard input")
                     ->type_name("FILE");
    auto* discovered = command.add_flag("--discovered", targets.discovered,
                                        "Update every Ethernet interface a discovery finds on the local "
                                        "networks, after showing them and asking");
    command.add_flag("--yes", targets.yes,
                     "Do not ask before the update starts (on a terminal didfw asks); --discovered without a "
                     "terminal needs it");
    command
        .add_option("--jobs", targets.jobs,
                    "Update at most N devices at once (default: all of them, up to " +
                        std::to_string(kMaxFleetJobs) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxFleetJobs));
    auto* report = command
                       .add_option("--report", targets.reportFile,
                                   "Write the summary of an update of several devices to FILE as JSON (a new "
                                   "file, or one that replaces a regular file; a link is followed)")
                       ->type_name("FILE");
    command
        .add_option("--canary", targets.canary,
                    "Update the first N targets (in the order given) alone first; the others start only when "
                    "every one of them is loaded and confirmed (or already current)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    command
        .add_option_function<std::string>(
            "--max-failures",
            [&targets](const std::string& text) {
                targets.maxFailures = ParseFailureThreshold(text);
                if (!targets.maxFailures) {
                    throw CLI::ValidationError("--max-failures",
                                               "give a number of devices (1 or more) or a percentage of the "
                                               "targets from 1% to 100%, not '" +
                                                   text + "'");
                }
            },
            "Start no further device once N devices have failed (failed, not confirmed or other firmware); "
            "N% is a share of the targets, rounded down, at least 1. Devices at work finish")
        ->type_name("N|N%");
    auto* retry =
        command
            .add_option(
                "--retry-from", targets.retryFrom,
                "Update the devices of an earlier --report whose result was not \"loaded and confirmed\" or "
                "\"already current\", in its order (after any others named)")
            ->type_name("REPORT");
    auto* logDir = command
                       .add_option("--log-dir", targets.logDir,
                                   "Write one log per device into DIR (made when missing): time-stamped "
                                   "messages, the versions, every "
                                   "byte sent and received, the result; appended to as the run goes")
                       ->type_name("DIR");
    command.callback([&targets, &command, serial, ip, port, file, discovered, report, retry, logDir] {
        // A device path after --port is the usual slip; its hint comes before anything else is said.
        targets.portGiven = port->count() > 0;
        if (targets.portGiven) {
            CheckTcpPortOption(targets.port);
        }
        if (serial->count() + ip->count() + file->count() + discovered->count() + retry->count() == 0) {
            throw CLI::RequiredError("--serial, --ip, --targets, --discovered or --retry-from");
        }
        if (targets.portGiven && ip->count() + file->count() + discovered->count() == 0) {
            throw CLI::ValidationError("--port", "it is the port of --ip, --targets or --discovered devices");
        }
        // An empty name would quietly mean no file at all: no devices, or no report.
        if (file->count() > 0 && targets.targetsFile.empty()) {
            throw CLI::ValidationError("--targets", "give the name of a file, or - for standard input");
        }
        if (report->count() > 0 && targets.reportFile.empty()) {
            throw CLI::ValidationError("--report", "give the name of the file to write");
        }
        if (retry->count() > 0 && targets.retryFrom.empty()) {
            throw CLI::ValidationError("--retry-from", "give the name of a report an earlier run wrote");
        }
        if (logDir->count() > 0 && targets.logDir.empty()) {
            throw CLI::ValidationError("--log-dir", "give the name of a folder");
        }
        targets.ipFirst.clear();
        for (const CLI::Option* option : command.parse_order()) {
            if (option == ip || option == serial) {
                targets.ipFirst.push_back(option == ip);
            }
        }
    });
}

bool IsSingleUpdate(const CUpdateTargets& targets) {
    return targets.ip.size() + targets.serial.size() == 1 && targets.targetsFile.empty() &&
           !targets.discovered && targets.reportFile.empty() && targets.jobs == 0 && targets.canary == 0 &&
           !targets.maxFailures && targets.retryFrom.empty() && targets.logDir.empty();
}

CDeviceTarget SingleTarget(const CUpdateTargets& targets) {
    if (!targets.serial.empty()) {
        return SerialTarget(targets.serial.front());
    }
    return SingleIpTarget(targets.ip.front(), targets.port, targets.portGiven);
}

int CheckReportFile(const CUpdateTargets& options, const std::string& imageFile,
                    const std::filesystem::path& program, bool json, CConsole console) {
    if (options.reportFile.empty()) {
        return ExitSuccess;
    }
    const std::filesystem::path report = PathFromUtf8(options.reportFile);
    try {
        ResolveOutputPath(report);
    } catch (const COutputPathError& refusal) {
        ReportEarlyError(console.out, console.err, json, "report",
                         "The report " + options.reportFile + " cannot be written: " + refusal.what() +
                             " Nothing was sent.");
        return ExitUsage;
    }
    std::vector<SRunFile> inputs{{"the program", program}};
    if (!imageFile.empty()) {
        inputs.push_back({"the image", PathFromUtf8(imageFile)});
    }
    if (!options.targetsFile.empty()) {
        inputs.push_back({"the targets file", options.targetsFile == "-"
                                                  ? StandardInputPath()
                                                  : PathFromUtf8(options.targetsFile)});
    }
    // The earlier report stays as it was: the new one, of the devices retried only, would hide what the
    // earlier run did to the others.
    if (!options.retryFrom.empty()) {
        inputs.push_back({"the report retried from", PathFromUtf8(options.retryFrom)});
    }
    try {
        const SRunFile outputs[] = {{"the report", report}};
        RefuseOutputsThatAreInputs(inputs, outputs);
    } catch (const CSameFileError& error) {
        ReportEarlyError(console.out, console.err, json, "report", error.Message() + " Nothing was sent.");
        return ExitUsage;
    }
    return ExitSuccess;
}

int CollectTargets(const CUpdateTargets& options, bool json, CConsole console,
                   std::vector<CSiteTarget>& targets) {
    const auto fail = [&](std::string_view kind, const std::string& message, int status) {
        ReportEarlyError(console.out, console.err, json, kind, message);
        return status;
    };
    // Whatever a discovery finds would be updated: someone must look at the list first, or have said yes.
    if (options.discovered && !options.yes && !console.canAsk) {
        return fail("usage",
                    "--discovered updates every unit a discovery finds, so didfw asks before it starts, and "
                    "there is no terminal to ask on: give --yes to update the units found without asking. "
                    "Nothing was sent.",
                    ExitUsage);
    }
    try {
        auto ip = options.ip.begin();
        auto serial = options.serial.begin();
        for (const bool isIp : options.ipFirst) {
            targets.push_back({isIp ? IpTarget(*ip++, options.port) : SerialTarget(*serial++), {}});
        }
        if (!options.targetsFile.empty()) {
            const std::vector<CSiteTarget> listed =
                ReadTargetsFile(PathFromUtf8(options.targetsFile), options.port);
            targets.insert(targets.end(), listed.begin(), listed.end());
        }
    } catch (const CTargetError& error) {
        return fail("usage", error.what(), ExitUsage);
    }
    if (!options.retryFrom.empty()) {
        try {
            const std::vector<CSiteTarget> retried = ReadRetryTargets(PathFromUtf8(options.retryFrom));
            targets.insert(targets.end(), retried.begin(), retried.end());
        } catch (const CReportError& error) {
            return fail("usage", error.what(), ExitUsage);
        }
    }

    if (options.discovered) {
        std::vector<TDiscoveredInterface> units;
        try {
            CLantronixDiscovery discovery;
            units = discovery.Run();
        } catch (const CException& error) {
            return fail("discovery", error.what(), ExitFailure);
        }
        std::ranges::sort(units, ListedBefore);
        if (units.empty()) {
            return fail("discovery", "No Ethernet DALI interface answered the discovery; nothing was sent.",
                        ExitFailure);
        }
        console.err << "The discovery found " << units.size()
                    << (units.size() == 1 ? " Ethernet DALI interface" : " Ethernet DALI interfaces")
                    << ":\n";
        for (const TDiscoveredInterface& unit : units) {
            console.err << "  " << DiscoveredInterfaceLine(unit) << "\n";
            try {
                targets.push_back({DiscoveredTarget(unit, options.port), {}});
            } catch (const CTargetError& error) {
                return fail("discovery", error.what(), ExitFailure);
            }
        }
        console.err << std::flush;
    }

    try {
        RefuseDuplicateTargets(targets);
    } catch (const CTargetError& error) {
        return fail("usage", error.what(), ExitUsage);
    }
    return ExitSuccess;
}
