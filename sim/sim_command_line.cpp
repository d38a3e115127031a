/*
 * Turns the words of the command line into finished SSimOptions, one for each device to serve, or
 * into the two file names of the verify subcommand. AddOptions ties the device options to the
 * fields of options_, so parsing fills that object directly; Check then looks at combinations that
 * no single option can judge, and MakeDevices copies the result per device. Settings given through
 * --device are parsed by a second, smaller CSimCommandLine that starts from the device's copy, so
 * they obey the same option rules as the main command line. Wrong input is reported as a
 * CLI::ParseError from whichever stage finds it, and Exit turns that into the exit status. The
 * order in Parse matters: Check must have passed the shared options before MakeDevices derives
 * from them.
 */
#include "sim/sim_command_line.h"

#include "cli/help_style.h"
#include "common/exception.h"
#include "sim/reference_image.h"
#include "sim/tcp_listener.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>

namespace {

// Raw literal, so "\r" is printed as a backslash and an r, which is how the help wants to show it.
// The text states defaults, file suffixes and exit statuses that live in code, so a change there
// needs a change here too.
constexpr const char* kDeviceDescription = R"(
The device:
  It starts each connection with its firmware running and ignores every byte until "gsetM", answered
  with the 5 bytes "gl=1\r". In GL Protocol Mode it answers "gsetM" again, "gife\r" with 13 bytes
  "ifeMMmmbb OK\r" (characters 3 to 8 the version in hex) and "\rgufe=99\r" with 'G'; then "GLDN" with
  'K', "EM" with 'N' (memory erased to FF), each load packet with 'N' (written) or 'R' (checksum wrong,
  not written), and "CC" with nothing: the load is complete and the memory is written to --flash.

  After "CC" the device restarts: for --boot-time it hears nothing (bytes that arrive are lost, as on a
  device that restarts), then the loaded firmware runs, ignores all but "gsetM" and reports the
  --loaded-version (default 3.4.0, the version of the sample image the updaters embed). The link stays
  up: a USB interface's serial chip and an Ethernet interface's device server keep their power, only
  the DID's processor restarts, so the updater asks over the same connection. Later connections find
  the loaded firmware running (one made during the boot loses its bytes until the boot is over).

  A strict device, it answers '?' (which the updater reports as not understood, never retries) to a
  command it knows that does not belong here (e.g. "GLDN" before "\rgufe=99\r" or "EM" before "GLDN");
  to a load packet before "EM" (read whole by its length byte, not written); to a byte that starts no
  command ('?' once the unit goes wrong; that byte is read again as a new start); and, at once, to a
  length byte below 03 or above 1E: it does not resynchronise, and what follows is read as new
  commands (the updater never resynchronises either).

  Packets are numbered from 1 as they arrive on a connection, repeats included. Every connection starts
  the protocol, the packet numbers and the fault generator afresh; the memory stays.
  Over TCP, bytes the device does not answer ("CC") are acknowledged at once, not after the delayed
  acknowledgement time.

Faults at the end of a load and at the restart:
  --fault-close-before-end IMAGE  the line is dropped right after the packet with IMAGE's last bytes is
                accepted. Over TCP "CC" then meets a closed end, which answers it with a reset. On the
                pseudo-terminal the line goes once the updater has read the answer, and "CC" is lost on a
                line that carries no acknowledgement: no updater can tell that from a completed load.
  --fault-stop-reading N  from packet N's answer on, the device reads nothing and sends 'N' ahead, so that
                the updater's packets fill the line (about 20 KiB on the pseudo-terminal) until a write
                cannot complete. Over TCP the system's buffers may hold a whole image; then nothing blocks.
  --fault-restart never    after "CC" the device never answers again on that connection; a new
                connection finds the loaded firmware answering, as after a power cycle.
  --fault-restart old      the firmware it ran before the load starts again and reports its version.
  --fault-restart garbage  on that connection, "gsetM" gets 3 bytes of noise and "gife\r" 9 bytes whose
                characters 3 to 8 are no hexadecimal digits, as from a serial line that comes up garbled;
                a new connection finds the loaded firmware answering.

Output:
  Standard output: one line "ready tcp=A.B.C.D:PORT pty=LINK discovery=A.B.C.D:PORT" (only the parts
  that are on) once everything listens. Standard error: a summary at the end of every connection.
  Stops on SIGINT or SIGTERM and removes its --pty link.

Exit status:
  0     stopped by SIGINT or SIGTERM, or --once has served its connection; --help, --version
  1     an error: an address or link that cannot be served, a file that cannot be written
  2     the command line is wrong (the message says how)

Files:
  --flash FILE  exactly 65536 bytes, offset A holding the byte at address A; never-written bytes are FF.
                Replaced as a whole after each "CC".
  --log FILE    one line per unit: "<seconds since start> in|out <hex bytes>", "lost <hex bytes>" for
                bytes that came during a restart, and "open", "close", "note" and "udp" lines with text;
                a restart is noted as "note restart: boot 500 ms, firmware 3.4.0" and, once it is over,
                "note restart over: firmware 3.4.0 runs".
  --stats FILE  JSON of the last connection: connection, bytes_in, bytes_out, packets, packets_accepted,
                retries_asked, loads_completed, baud, wire_time_us (the bytes' time at --baud, or 38400),
                exchange_time_us, bytes_lost (during restarts), restart (as in the log, or null) and
                firmware_version (what the device reports at the connection's end).)";

// Appended directly to kDeviceDescription, which ends without a newline: the first newline here
// ends that last line and the second leaves a blank one. The PORT+K, LINK.K and FILE.K rules
// described are the ones MakeDevices carries out.
constexpr const char* kSiteDescription = R"(

Several devices (a site):
  --count N serves N devices from one process, each on a thread of its own with its own connection,
  memory, files and faults. Every option applies to every device, changed per device as follows:
    --tcp HOST:PORT  device K on PORT+K (port 0: the system chooses each port)
    --pty LINK, --flash FILE, --log FILE, --stats FILE  LINK.K, FILE.K for device K
    --device K:OPTION=VALUE  sets OPTION for device K only, after the above; K:FLAG for a flag, and
                K-L: for the devices K to L, e.g.
                --device 2:firmware-version=3.9.0 --device 3:fault-restart=never
                --device 1:tcp=127.0.0.1:4000 --device 0-7:fault-wrong-reply=GLDN
  The ready line lists each device's value, comma-separated, in device order:
    ready tcp=127.0.0.1:40001,127.0.0.1:40002,... pty=LINK.0,LINK.1,...
  --discovery answers on one UDP port per address: give each device its own --discovery-bind (and --tcp)
  through --device, or use one simulator per network namespace.)";

// Kept apart from the simulator's own statuses because the numbers mean different things: here 1
// is a difference between flash and image, while for the simulator 1 is an error in serving.
constexpr const char* kVerifyExitStatus = R"(Exit status:
  0  the flash holds every byte the image (S-record or TI-TXT, read by a strict reader of its own)
     defines, at the low 16 bits of its address
  1  some bytes differ
  2  an error: a file cannot be read, or the image is malformed)";

// The option's name in the error is fixed, so a second port option could not share this function
// without naming the wrong option. 0 is accepted and leaves the choice to the system.
std::uint16_t Port(const std::string& text) {
    unsigned value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "80x" leaves ptr short of the
    // end and is refused. Empty text needs its own test, because there ptr equals the end without
    // anything having been read.
    if (result.ptr != text.data() + text.size() || text.empty() || value > 65535) {
        throw CLI::ValidationError("--discovery-port", "a port is a number from 0 to 65535");
    }
    return static_cast<std::uint16_t>(value);
}

// Must agree with the exit status 2 promised in the help text. CLI11 has different nonzero codes
// for different errors; Exit folds them into this one.
constexpr int kUsageStatus = 2;

// Reads one number per round and expects a '.' after it, or the end of the text after the last.
// "3.9.0" gives 3, 9, 0. The option's name is passed in because several options share this and the
// error has to name the right one.
FirmwareVersion Version(const std::string& option, const std::string& text) {
    FirmwareVersion version{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < version.size(); ++i) {
        unsigned value = 0;
        const auto result = std::from_chars(at, end, value);
        const bool last = i + 1 == version.size();
        if (result.ec != std::errc() || value > 255 || (last ? result.ptr != end : *result.ptr != '.')) {
            throw CLI::ValidationError(option, "give MAJOR.MINOR.BUILD, each 0 to 255, such as 3.3.0");
        }
        version[i] = static_cast<std::uint8_t>(value);
        // Steps over the '.', except after the last number, where at would otherwise move past the
        // end of the text.
        at = result.ptr + (last ? 0 : 1);
    }
    return version;
}

// An image's last data record: the bytes of the file's last line that holds data, at the low 16 bits of
// the first one's address.
SRecordContent LastRecordOf(const std::string& file) {
    // Runs while the command line is being parsed, so an unreadable or malformed image stops the
    // program as a usage error before anything is served.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw CLI::ValidationError("--fault-close-before-end", "cannot read " + file);
    }
    std::vector<SImageByte> bytes;
    try {
        // The reader's CException is turned into a CLI::ValidationError, since Exit takes nothing
        // but CLI11's parse errors.
        bytes = ReadReferenceImage(stream);
    } catch (const CException& error) {
        throw CLI::ValidationError("--fault-close-before-end", file + ": " + error.what());
    }
    // Must come before back() below, which is undefined on an empty vector.
    if (bytes.empty()) {
        throw CLI::ValidationError("--fault-close-before-end", file + " holds no data");
    }
    const int lastLine = bytes.back().line;
    auto first = bytes.end();
    while (first != bytes.begin() && std::prev(first)->line == lastLine) {
        --first;
    }
    SRecordContent record;
    // Drops the address bits above 16: a record at 1FF80 is kept as FF80. This is the last record
    // in the file, which need not be the one with the highest address.
    record.address = static_cast<std::uint16_t>(first->address & 0xFFFFU);
    for (auto byte = first; byte != bytes.end(); ++byte) {
        record.data.push_back(byte->value);
    }
    return record;
}

// CLI11 runs an option's checks before its callback, so ParseSimStep, called from StoreStep, gets
// just these names. A new step has to be added both here and there, and in the option's help text.
CLI::Validator StepValidator() {
    return CLI::IsMember({"gsetM", "gife", "gufe", "GLDN", "EM"});
}

// Capturing the reference parameter by reference binds to the optional itself, not to the
// parameter, so the callback stays valid after this returns, for as long as the options object
// lives.
std::function<void(const std::string&)> StoreStep(std::optional<ESimStep>& step) {
    return [&step](const std::string& text) { step = ParseSimStep(text); };
}

// The option's name is captured by copy on purpose: callers pass a literal, so the parameter
// refers to a temporary that is gone long before the callback runs during parsing. The version is
// captured by reference, as it is the field to fill.
std::function<void(const std::string&)> StoreVersion(const std::string& option, FirmwareVersion& version) {
    return [option, &version](const std::string& text) { version = Version(option, text); };
}

} // namespace

// Adds what belongs to the whole simulator (--version, --count, --device and verify) around the
// device options from AddOptions. Callbacks and options hold the addresses of this object's
// members, so the object has to stay in place while it parses.
CSimCommandLine::CSimCommandLine() : app_("didfw-sim: a virtual DID for the firmware updater", "didfw-sim") {
    app_.footer(std::string(kDeviceDescription) + kSiteDescription);
    app_.require_subcommand(0, 1);
    // Takes zero or one value. Without one the text is empty and CallForVersion ends parsing with
    // status 0; with one, as in "--version 3.9.0", it sets the running firmware's version. Version
    // throws on a bad value before the note is added, so notes tell of accepted values alone.
    app_.add_option_function<std::string>(
            "--version",
            [this](const std::string& text) {
                if (text.empty()) {
                    throw CLI::CallForVersion("didfw-sim " DIDFW_PROGRAM_VERSION, 0);
                }
                options_.firmware.running = Version("--version", text);
                notes_.push_back("--version " + text + " is now --firmware-version " + text);
            },
            "print didfw-sim's version and exit (with a value, the old spelling of --firmware-version)")
        ->expected(0, 1)
        ->type_name("");
    AddOptions();
    // The lower bound of 1 matters beyond this check: MakeDevices computes count_ - 1 for a
    // message, which would wrap round for an unsigned 0.
    app_.add_option("--count", count_,
                    "serve N devices from this one process (a site); see \"Several devices\"")
        ->type_name("N")
        ->check(CLI::Range(1U, 256U));
    // Settings are collected as plain text here and taken apart in MakeDevices, once the number of
    // devices is known. allow_extra_args(false) limits each --device to one value; a list option
    // would otherwise go on taking the words that follow it.
    app_.add_option("--device", deviceSettings_,
                    "with --count: K:OPTION=VALUE (or K:FLAG) sets an option for device K only (0 to N-1), "
                    "K-L:OPTION=VALUE for devices K to L; may be given more than once")
        ->type_name("K:OPTION=VALUE")
        ->allow_extra_args(false);

    // verify_ is owned by app_. It is optional, as require_subcommand(0, 1) allows none; its two
    // files are required only when it is used.
    verify_ = app_.add_subcommand("verify", "check that a flash file holds an image");
    verify_->footer(kVerifyExitStatus);
    verify_->add_option("--flash", verifyFlash_, "the flash file written by the simulator")
        ->type_name("FILE")
        ->required();
    verify_->add_option("--image", verifyImage_, "the S-record or TI-TXT image")
        ->type_name("IMAGE")
        ->required();
    ApplyHelpStyle(app_);
}

// options_ starts as a copy of base before AddOptions ties the options to it, and an option that
// is not given leaves its field alone, so what a device does not set keeps the shared value.
// verify_ stays null here, so IsVerify must not be called on such an object.
CSimCommandLine::CSimCommandLine(const SSimOptions& base)
    : app_("didfw-sim device", "didfw-sim"), options_(base) {
    AddOptions();
}

// Holds just the options that make sense for a single device, as both constructors use it. An
// option added here can be set through --device as well, unless MakeDevices refuses its name.
void CSimCommandLine::AddOptions() {
    auto& faults = options_.faults;

    // The default address is not stored: tcp stays unset when the option is absent, which lets
    // MakeDevices tell "not given" from a given address. The form is checked later, in Check.
    app_.add_option(
            "--tcp", options_.tcp,
            "serve TCP on HOST:PORT (default 127.0.0.1:10001 when no --pty is given; port 0: the system "
            "chooses, see the ready line)")
        ->type_name("HOST:PORT");
    app_.add_option("--pty", options_.pty,
                    "serve a pseudo-terminal as the serial port, with a symbolic link to it at LINK")
        ->type_name("LINK");
    app_.add_option_function<std::string>(
            "--firmware-version", StoreVersion("--firmware-version", options_.firmware.running),
            "the version the device's firmware reports until a load (default 3.3.0)")
        ->type_name("X.Y.Z");
    app_.add_option_function<std::string>(
            "--loaded-version", StoreVersion("--loaded-version", options_.firmware.loaded),
            "the version the firmware reports once loaded and started (default 3.4.0, the version of the "
            "sample image the updaters embed)")
        ->type_name("X.Y.Z");
    // Read as a plain number and converted in the callback. The range check runs first, so a
    // negative time is refused before it could reach bootTime.
    app_.add_option_function<std::int64_t>(
            "--boot-time",
            [this](std::int64_t milliseconds) {
                options_.firmware.bootTime = std::chrono::milliseconds(milliseconds);
            },
            "after \"CC\", the device restarts for MS and loses the bytes that arrive meanwhile, then the "
            "loaded firmware runs (default 500)")
        ->type_name("MS")
        ->check(CLI::Range(0, 600000));
    app_.add_option("--flash", options_.flash, "write the memory to FILE after each completed load")
        ->type_name("FILE");
    app_.add_option("--log", options_.log, "log every exchange to FILE")->type_name("FILE");
    app_.add_option("--stats", options_.stats, "write each connection's figures to FILE as JSON")
        ->type_name("FILE");
    app_.add_flag("--discovery", options_.discovery, "answer the discovery probe 00 01 00 F6 over UDP");
    app_.add_option("--discovery-bind", options_.discoveryBind,
                    "IPv4 address the discovery answer listens on (default 0.0.0.0)")
        ->type_name("ADDRESS");
    app_.add_option_function<std::string>(
            "--discovery-port", [this](const std::string& text) { options_.discoveryPort = Port(text); },
            "UDP port of the discovery answer (default 30718; 0: the system chooses)")
        ->type_name("PORT");
    app_.add_option_function<std::string>(
            "--mac",
            [this](const std::string& text) {
                const auto mac = ParseMacAddress(text);
                if (!mac) {
                    throw CLI::ValidationError("--mac", "give six hex bytes such as 00:20:4a:12:34:56");
                }
                options_.mac = *mac;
            },
            "the MAC address in the discovery answer (default 00:20:4a:00:00:01)")
        ->type_name("MAC");
    // At 10 bits a byte, 9600 gives 960 bytes a second, or about 1.04 ms for each.
    app_.add_option("--baud", options_.baud,
                    "take each byte's time on the pseudo-terminal at this rate, 10 bits a byte")
        ->type_name("RATE")
        ->check(CLI::Range(1U, 4000000U));
    app_.add_flag("--baud-on-tcp", options_.baudOnTcp,
                  "also on TCP: received bytes at that rate, each reply sent whole once its time has passed");
    app_.add_option("--reply-delay", options_.replyDelayMs, "wait this long before every reply")
        ->type_name("MS")
        ->check(CLI::Range(0, 600000));
    app_.add_flag("--once", options_.once, "serve one connection, then exit");
    app_.add_option("--seed", faults.seed, "seed of the fault generator (default 0)")->type_name("S");

    // Packet options take positive numbers because packets are counted from 1. Repeats count as
    // well, so a packet sent again after an 'R' has the next number.
    app_.add_option("--fault-retry-packet", faults.retryPacket, "answer 'R' to packet N")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    // With packet 5 and 3 times, packets 5, 6 and 7 get 'R'; if the updater repeats at once, these
    // are three tries of the same data. Useless without --fault-retry-packet, which Check insists
    // on.
    app_.add_option("--fault-retry-times", faults.retryTimes,
                    "with --fault-retry-packet: answer 'R' to this many packets from N on (default 1)")
        ->type_name("K")
        ->check(CLI::PositiveNumber);
    app_.add_option("--fault-retry-probability", faults.retryProbability,
                    "answer 'R' to each packet with probability P, drawn from --seed")
        ->type_name("P")
        ->check(CLI::Range(0.0, 1.0));
    app_.add_option_function<std::string>("--fault-silent-step", StoreStep(faults.silentStep),
                                          "do not answer STEP (gsetM, gife, gufe, GLDN or EM)")
        ->type_name("STEP")
        ->check(StepValidator());
    app_.add_option("--fault-silent-packet", faults.silentPacket,
                    "do not answer packet N (it is not written)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app_.add_option_function<std::string>("--fault-wrong-reply", StoreStep(faults.wrongReplyStep),
                                          "answer STEP wrongly: 'g' for 'G', 'k' for 'K', 'n' for 'N', "
                                          "\"?????\" for gsetM, no hex digits in gife")
        ->type_name("STEP")
        ->check(StepValidator());
    app_.add_option("--fault-wrong-reply-packet", faults.wrongReplyPacket, "answer 'n' to packet N")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app_.add_option("--fault-close-after-packet", faults.closeAfterPacket,
                    "drop the connection once packet N is answered (the pseudo-terminal is made anew)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    // The image is read when the option is parsed, and its last record is kept instead of the
    // file's name, so later changes to the file have no effect on this run.
    app_.add_option_function<std::string>(
            "--fault-close-before-end",
            [&faults](const std::string& file) { faults.closeBeforeEnd = LastRecordOf(file); },
            "drop the connection right after accepting the packet that ends IMAGE's last data record, "
            "before \"CC\" can arrive (IMAGE: the image the updater loads)")
        ->type_name("IMAGE");
    app_.add_option("--fault-stop-reading", faults.stopReadingAfterPacket,
                    "once packet N is answered, read nothing more and send 'N' acknowledgements ahead, so "
                    "that the updater's packets fill the line until its writes cannot go on")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    // Offers fewer steps than StepValidator because the other replies are a single byte and have
    // no half. Halves round down: 5 bytes give 2 and 13 give 6.
    app_.add_option_function<std::string>(
            "--fault-short-reply", StoreStep(faults.shortReplyStep),
            "answer STEP with the first half of its reply: gsetM (2 bytes) or gife "
            "(6 bytes: \"ife030\" for --firmware-version 3.9.0, a version the updater cannot read whole)")
        ->type_name("STEP")
        ->check(CLI::IsMember({"gsetM", "gife"}));
    // Does nothing by itself: Check demands this together with a step or a packet. Both targets
    // may be given at once.
    app_.add_option("--fault-late-reply", faults.lateReplyMs,
                    "answer late by MS: the step of --fault-late-step or the packet of --fault-late-packet")
        ->type_name("MS")
        ->check(CLI::Range(0, 600000));
    app_.add_option_function<std::string>("--fault-late-step", StoreStep(faults.lateStep),
                                          "the step that --fault-late-reply delays")
        ->type_name("STEP")
        ->check(StepValidator());
    app_.add_option("--fault-late-packet", faults.latePacket, "the packet that --fault-late-reply delays")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    // The accepted words must stay in line with ParseRestartFault, which turns them into the
    // fault. Capturing faults by reference is sound although it is a local name: it refers to
    // options_.faults, which outlives this method.
    app_.add_option_function<std::string>(
            "--fault-restart",
            [&faults](const std::string& text) { faults.restart = ParseRestartFault(text); },
            "what goes wrong at the restart after \"CC\": never (no answer on that connection), old (the "
            "old firmware starts) or garbage (replies that read as no version on that connection)")
        ->type_name("FAULT")
        ->check(CLI::IsMember({"never", "old", "garbage"}));
    // Starts at 1 because 0 stands for "no flood" in Check.
    app_.add_option(
            "--fault-discovery-flood", options_.discoveryFloodMs,
            "with --discovery: after answering a probe, send the prober another answer every MS, each "
            "with the next MAC address, until the simulator stops (a responder that never falls quiet)")
        ->type_name("MS")
        ->check(CLI::Range(1, 600000));
}

// app_.exit prints the message or the help and returns 0 for help and version requests.
int CSimCommandLine::Exit(const CLI::ParseError& error) {
    // --help and --version end well; every other way the command line can be wrong is a usage error.
    return app_.exit(error) == 0 ? 0 : kUsageStatus;
}

// A ParseError can come from any of the three steps, so one handler around this call covers them
// all. Help and version requests throw in the first, before Check runs. Check judges the shared
// options by themselves: "--fault-late-reply 500" is refused even if a --device setting would
// supply the late step.
void CSimCommandLine::Parse(int argc, char** argv) {
    app_.parse(argc, argv);
    Check();
    MakeDevices();
}

void CSimCommandLine::MakeDevices() {
    devices_.clear();
    // A lone device keeps its ports and file names exactly as given and gets no label. One
    // --device setting is enough to leave this path: then "--flash mem.bin" becomes mem.bin.0 even
    // with a single device.
    if (count_ == 1 && deviceSettings_.empty()) {
        devices_.push_back(options_);
        return;
    }
    for (unsigned index = 0; index < count_; ++index) {
        SSimOptions device = options_;
        device.label = "device " + std::to_string(index);
        const std::string suffix = "." + std::to_string(index);
        // Filled in before the port is shifted, so a site without --tcp and --pty takes 10001,
        // 10002 and so on. It also comes before the device's own settings: a device given a pty
        // through --device still serves TCP.
        if (!device.tcp && !device.pty) {
            device.tcp = "127.0.0.1:10001";
        }
        if (device.tcp) {
            std::string address;
            std::uint16_t port = 0;
            try {
                ParseIpv4Endpoint(*device.tcp, address, port);
            } catch (const CException& error) {
                throw CLI::ValidationError("--tcp", error.what());
            }
            // Consecutive ports from the one given; port 0 lets the system choose each.
            if (port != 0 && port + index > 65535) {
                // From port 65500, device 35 gets 65535 and device 36 is refused. This looks at
                // the shared --tcp before any --device setting, so giving the last devices ports
                // of their own does not avoid it.
                throw CLI::ValidationError("--tcp", "the ports of --count devices run past 65535");
            }
            device.tcp = address + ":" + std::to_string(port == 0 ? 0U : port + index);
        }
        // Suffixes are added before the device's own settings are applied, so "--device 2:log=x"
        // writes to x and not to x.2. Files that were not asked for stay unset.
        for (std::optional<std::string>* file : {&device.pty, &device.flash, &device.log, &device.stats}) {
            if (*file) {
                **file += suffix;
            }
        }
        // All of a device's settings in one command line, as some only make sense together.
        std::vector<std::string> arguments{"didfw-sim"};
        // Every setting's device part is checked in every round, also when it is meant for another
        // device, so a malformed one already fails at device 0.
        for (const std::string& setting : deviceSettings_) {
            const auto colon = setting.find(':');
            // K, or K-L for the devices K to L.
            const std::string_view which(setting.data(), std::min(colon, setting.size()));
            // Searched in the part before the colon alone, so the dashes in an option's name or
            // value are not taken for a range.
            const auto dash = which.find('-');
            unsigned first = 0;
            unsigned last = 0;
            // Reads up to the dash, or the whole part when there is none. For "0-7" that is "0";
            // for "-3" it is empty, which from_chars reports as an error.
            const auto parsedFirst =
                std::from_chars(which.data(), which.data() + std::min(dash, which.size()), first);
            bool good = colon != std::string::npos && parsedFirst.ec == std::errc() &&
                        parsedFirst.ptr == which.data() + std::min(dash, which.size());
            last = first;
            if (good && dash != std::string_view::npos) {
                // "2-" fails as nothing follows the dash, and "7-0" because last would be below
                // first.
                const auto parsedLast =
                    std::from_chars(which.data() + dash + 1, which.data() + which.size(), last);
                good = parsedLast.ec == std::errc() && parsedLast.ptr == which.data() + which.size() &&
                       dash + 1 < which.size() && last >= first;
            }
            // Testing last is enough, since first is never above it here.
            if (!good || last >= count_) {
                throw CLI::ValidationError(
                    "--device", "give K:OPTION=VALUE with K from 0 to " + std::to_string(count_ - 1) +
                                    " (or K-L:OPTION=VALUE for the devices K to L), not '" + setting + "'");
            }
            if (index < first || index > last) {
                continue;
            }
            std::string option = setting.substr(colon + 1);
            // Lets the option be written with its dashes too: "2:--fault-restart=never" gives the
            // name "fault-restart" and the value "never". The split is at the first '=', so a
            // value may hold more of them.
            option.erase(0, option.find_first_not_of('-'));
            const auto equals = option.find('=');
            std::string name = option.substr(0, equals);
            // AddOptions does register --once, and CLI11 adds --help by itself, so the parse below
            // would accept them for one device; they have to be refused by name. A bare "version"
            // asks for the program's version, while "version=3.9.0" is the old spelling handled
            // next.
            if (name == "count" || name == "device" || name == "once" || name == "help" || name == "verify" ||
                (name == "version" && equals == std::string::npos)) {
                throw CLI::ValidationError(
                    "--device",
                    "--" + name + " is an option of the whole simulator" +
                        (name == "version" ? "; a device's version is K:firmware-version=X.Y.Z" : ""));
            }
            if (name == "version") {
                const std::string value = option.substr(equals + 1);
                // Written once per device, so "0-2:version=3.9.0" leaves three notes, each naming
                // its own device.
                notes_.push_back("--device " + std::to_string(index) + ":version=" + value +
                                 " is now --device " + std::to_string(index) + ":firmware-version=" + value);
                name = "firmware-version";
            }
            arguments.push_back("--" + name);
            if (equals != std::string::npos) {
                arguments.push_back(option.substr(equals + 1));
            }
        }
        // The first entry stands for the program's name, which CLI11 skips, so more than one means
        // the device has settings. Without any, the copy needs no second check: Check has passed
        // the shared options.
        if (arguments.size() > 1) {
            std::vector<char*> argv;
            for (std::string& argument : arguments) {
                // The pointers lead into the strings of arguments, so that vector must be complete
                // by now and stay unchanged until the parse is over.
                argv.push_back(argument.data());
            }
            CSimCommandLine one(device);
            try {
                one.app_.parse(static_cast<int>(argv.size()), argv.data());
                // Checks the combined result, so "--device 1:fault-retry-times=2" is accepted when
                // the shared options already name the packet.
                one.Check();
            } catch (const CLI::ParseError& error) {
                throw CLI::ValidationError("--device",
                                           "device " + std::to_string(index) + ": " + error.what());
            }
            device = one.options_;
        }
        devices_.push_back(std::move(device));
    }
}

// Runs on the shared options and again on each device that has settings of its own. It changes
// nothing and throws at the first combination that does not fit.
void CSimCommandLine::Check() const {
    if (options_.tcp) {
        // A malformed address is the command line's fault; one that cannot be served shows when serving.
        std::string address;
        std::uint16_t port = 0;
        try {
            ParseIpv4Endpoint(*options_.tcp, address, port);
        } catch (const CException& error) {
            throw CLI::ValidationError("--tcp", error.what());
        }
    }
    const auto& faults = options_.faults;
    const bool lateTarget = faults.lateStep || faults.latePacket;
    // A delay of 0 counts as not given: alone it passes, but with a target it is refused below as
    // a missing delay.
    if (faults.lateReplyMs > 0 && !lateTarget) {
        throw CLI::ValidationError("--fault-late-reply",
                                   "say what is late: --fault-late-step or --fault-late-packet");
    }
    if (lateTarget && faults.lateReplyMs == 0) {
        throw CLI::ValidationError("--fault-late-reply", "give the delay in ms with --fault-late-reply");
    }
    if (options_.discoveryFloodMs > 0 && !options_.discovery) {
        throw CLI::ValidationError("--fault-discovery-flood",
                                   "it floods the discovery answer; give --discovery");
    }
    // Asks whether the option was given instead of looking at its value, since the default of 1
    // looks the same as a given 1. The count covers this object's own command line, not the one a
    // device's base came from.
    if (app_.count("--fault-retry-times") > 0 && !faults.retryPacket) {
        throw CLI::ValidationError("--fault-retry-times",
                                   "it counts from --fault-retry-packet; give that too");
    }
}
