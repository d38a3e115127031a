#pragma once

#include "cli/console.h"
#include "cli/site/fleet_rollout.h"
#include "cli/site/fleet_targets.h"
#include "link/device_target.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The devices didfw update is told to load, as its command line names them.
struct CUpdateTargets {
    std::vector<std::string> ip;     // A.B.C.D or A.B.C.D:PORT, in the order given
    std::vector<std::string> serial; // ports, in the order given
    std::vector<bool> ipFirst;       // true for each --ip, false for each --serial, in command-line order
    std::string port = "10001";
    bool portGiven = false;
    std::string targetsFile;
    bool discovered = false;
    bool yes = false;
    int jobs = 0;
    std::string reportFile;
    int canary = 0; // --canary N; 0: none
    std::optional<CFailureThreshold> maxFailures;
    std::string retryFrom; // a report whose devices that did not end well are the targets
    std::string logDir;
};

// Adds --ip, --serial, --port, --targets, --discovered, --yes, --jobs, --report, --canary, --max-failures,
// --retry-from and --log-dir to the update command.
// A --port that is no TCP port throws CTargetError from the parse.
void AddUpdateTargetOptions(CLI::App& command, CUpdateTargets& targets);

// One device named as a single update always has been: one --ip or --serial and nothing that only an
// update of several devices has. Such a run keeps the single update's output exactly.
bool IsSingleUpdate(const CUpdateTargets& targets);

// The one target of a single update (IsSingleUpdate). Throws CTargetError when --ip is no IPv4 address or
// names a port that --port names too.
CDeviceTarget SingleTarget(const CUpdateTargets& targets);

// The --report of an update of several devices, before anything else is done: refused when what stands at
// its name is no regular file (a device, a pipe, a folder, /dev/stdout) or when it is the same file as an
// input of the run (the image, the targets file, the program). Returns ExitSuccess, or ExitUsage after
// saying why (with json also as an error event on standard output).
int CheckReportFile(const CUpdateTargets& options, const std::string& imageFile,
                    const std::filesystem::path& program, bool json, CConsole console);

// Every target of an update of several devices: the command line's, the targets file's and, with
// --discovered, the units a discovery finds, listed on the console (the run asks about them later). Returns
// ExitSuccess, or after saying why (with json also as an error event on standard output) another
// EExitCode: ExitUsage for a wrong or twice-named target, a targets file that lists none, or --discovered
// without --yes where nobody can be asked (before any discovery), ExitFailure when the discovery failed or
// found nothing.
// With --retry-from, the report's devices that did not end well come after the others; a report whose
// every device ended well adds none, and only then may targets end up empty.
int CollectTargets(const CUpdateTargets& options, bool json, CConsole console,
                   std::vector<CSiteTarget>& targets);
