// didfw update of several devices at once against a site of simulated devices (didfw-sim --count): over
// TCP and pseudo-terminals, with devices that fail, refuse a downgrade or are interrupted, and the units a
// discovery finds inside network namespaces the test makes.
#include "discovery/network_namespaces.h"
#include "support/child_process.h"
#include "support/simulator_log.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The exit statuses that these tests expect from didfw. The enum is unscoped, so its values
// compare with an int or a JSON number without a cast.
enum : int {
    kSuccess = 0,
    kUsage = 2,
    kCancelled = 7,
    kSomeNotLoaded = 9,
};

// Byte sequences as hexadecimal text, the form in which ReceivedCount looks for them in a device's
// log.
constexpr char kErase[] = "45 4D";
constexpr char kGLDN[] = "47 4C 44 4E";
constexpr char kPacket[] = "53";

// Keeps empty parts in the middle but not after a final separator: "a,,b" gives three parts, "a,"
// gives one and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// The words of the summary table's row of a device: name, firmware before, result, time and message.
std::vector<std::string> SummaryRow(const std::string& out, const std::string& device) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(device + " ")) {
            std::istringstream words(line);
            // Splitting at white space makes the result independent of the widths of the table's
            // columns.
            return {std::istream_iterator<std::string>(words), {}};
        }
    }
    // A missing row gives no words, so Words returns an empty text and the comparison fails with
    // the output shown instead of crashing.
    return {};
}

std::string Words(const std::vector<std::string>& words, std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t index = first; index < first + count && index < words.size(); ++index) {
        text += (text.empty() ? "" : " ") + words[index];
    }
    return text;
}

// Gives each test a folder of its own and the simulated devices in it. One device number K,
// counted from 0, is the index for everything: its address in tcp_, its terminal in pty_, and its
// files flash.K and log.K. Site fills the two lists, so it must run before Ip or Serial, whose
// at() throws for a device that is not there.
class DidfwFleetTest : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (directory_ / name).string(); }
    // Site passes the bare path "flash" and the files are then looked for with the device number
    // added, as "flash.0" for device 0. The same holds for the logs.
    std::string Flash(int device) const { return Path("flash." + std::to_string(device)); }
    std::string Log(int device) const { return Path("log." + std::to_string(device)); }

    // A site of count devices, each on TCP and on a pseudo-terminal, with settings for some ("K:OPTION=V").
    std::unique_ptr<CSimulatorProcess> Site(int count, const std::vector<std::string>& deviceSettings) {
        // Port 0 lets the system choose free ports, so tests can run side by side; the real ones
        // are read back below.
        std::vector<std::string> options{
            "--count", std::to_string(count), "--tcp", "127.0.0.1:0", "--pty", Path("tty"),
            "--flash", Path("flash"),         "--log", Path("log")};
        for (const std::string& setting : deviceSettings) {
            options.insert(options.end(), {"--device", setting});
        }
        auto site = std::make_unique<CSimulatorProcess>(options);
        // Each field is a comma-separated list in the order of the device numbers, which is what
        // makes the number usable as an index.
        tcp_ = Split(site->Field("tcp"), ',');
        pty_ = Split(site->Field("pty"), ',');
        // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(tcp_.size(), static_cast<std::size_t>(count)) << site->Field("tcp");
        EXPECT_EQ(pty_.size(), static_cast<std::size_t>(count)) << site->Field("pty");
        return site;
    }

    // The target options of device K over TCP or its pseudo-terminal.
    std::vector<std::string> Ip(int device) const {
        return {"--ip", tcp_.at(static_cast<std::size_t>(device))};
    }
    std::vector<std::string> Serial(int device) const {
        return {"--serial", pty_.at(static_cast<std::size_t>(device))};
    }

    // The simulator writes a flash file once it has taken "CC", which may be just after didfw has ended.
    int Verify(int device) {
        // The outcome of the wait is not needed: if the line has not come after 20 seconds, verify
        // runs all the same and its status decides.
        WaitForFile(
            Log(device),
            [](const std::string& log) { return log.find("flash written") != std::string::npos; },
            seconds(20));
        // Loads of the embedded firmware are checked against this file too, so the sample image
        // and the embedded one must hold the same firmware.
        return RunSimulator({"verify", "--flash", Flash(device), "--image", DIDFW_SAMPLE_IMAGE}).exitStatus;
    }

    // Reads what is there now, without waiting. A log that does not exist reads as an empty text,
    // in which nothing is found.
    std::string LogOf(int device) const {
        std::ifstream log(Log(device));
        return {std::istreambuf_iterator<char>(log), {}};
    }

    // parse throws on a missing, empty or malformed file, which gtest reports as a failure of the
    // test.
    static nlohmann::json ReadJson(const std::string& path) {
        std::ifstream file(path);
        return nlohmann::json::parse(file);
    }

    // The summary's result of each device, by its name.
    static std::map<std::string, nlohmann::json> ByDevice(const nlohmann::json& summary) {
        // Two entries with the same name would fall together here, so a check of the map's size
        // also shows that the names differ.
        std::map<std::string, nlohmann::json> devices;
        for (const auto& device : summary.at("devices")) {
            devices[device.at("device").get<std::string>()] = device;
        }
        return devices;
    }

    CTemporaryFolder directory_;
    std::vector<std::string> tcp_;
    std::vector<std::string> pty_;
};

TEST_F(DidfwFleetTest, EveryHealthyDeviceIsLoadedAndTheOthersAreReportedAsTheyEnded) {
    // 0 and 4 over TCP, 3 over its pseudo-terminal are sound; 1 runs a newer firmware; 2 (a serial device)
    // never answers the loader access, one step before the erase.
    auto site = Site(5, {"1:firmware-version=3.9.0", "2:fault-silent-step=GLDN"});
    std::vector<std::string> command{DIDFW_PATH, "update", "--json", "--report", Path("report.json")};
    for (const auto& target : {Ip(0), Ip(1), Serial(2), Serial(3), Ip(4)}) {
        command.insert(command.end(), target.begin(), target.end());
    }
    const CProcessResult result = RunProcess(command);
    EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;

    for (const int device : {0, 3, 4}) {
        EXPECT_EQ(Verify(device), 0) << "device " << device;
    }
    EXPECT_FALSE(fs::exists(Flash(1))) << "the device on a newer firmware was not loaded";
    EXPECT_FALSE(fs::exists(Flash(2)));
    EXPECT_EQ(ReceivedCount(LogOf(2), kGLDN), 1U) << "the failing device got as far as the loader access";
    EXPECT_EQ(ReceivedCount(LogOf(2), kErase), 0U) << "and was never erased";
    EXPECT_EQ(ReceivedCount(LogOf(1), kErase), 0U);

    const nlohmann::json report = ReadJson(Path("report.json"));
    EXPECT_EQ(report.at("exit_status"), kSomeNotLoaded);
    EXPECT_EQ(report.at("loaded"), 3);
    auto devices = ByDevice(report);
    ASSERT_EQ(devices.size(), 5U);
    struct TExpected {
        std::string name;
        const char* result;
        const char* before;
        const char* after;   // the restarted device's version; nullptr: not read
        const char* message; // a part of it
    };
    const TExpected expected[] = {
        {tcp_[0], "loaded and confirmed", "3.3.0", "3.4.0", ""},
        {tcp_[1], "refused downgrade", "3.9.0", nullptr,
         "The device runs 3.9.0, the embedded firmware is 3.4.0."},
        {pty_[2], "failed", "3.3.0", nullptr,
         "Target system firmware loader access attempt failed. Aborting."},
        {pty_[3], "loaded and confirmed", "3.3.0", "3.4.0", ""},
        {tcp_[4], "loaded and confirmed", "3.3.0", "3.4.0", ""},
    };
    for (const TExpected& device : expected) {
        const nlohmann::json& entry = devices[device.name];
        EXPECT_EQ(entry.value("result", ""), device.result) << device.name;
        EXPECT_EQ(entry.value("firmware_before", ""), device.before) << device.name;
        EXPECT_EQ(entry.at("firmware_after"), device.after ? nlohmann::json(device.after) : nlohmann::json())
            << device.name;
        EXPECT_NE(entry.value("message", "").find(device.message), std::string::npos) << entry.dump();
    }

    // Every event of a device names it; the summary event is the report.
    std::map<std::string, std::map<std::string, int>> eventsByDevice;
    nlohmann::json summary;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line);
        const std::string kind = event.at("event");
        if (kind == "summary") {
            summary = event;
        } else if (kind != "note" || event.contains("device")) {
            ASSERT_TRUE(event.contains("device")) << line;
            ++eventsByDevice[event.at("device")][kind];
        }
    }
    EXPECT_EQ(summary.at("devices"), report.at("devices"));
    for (const int device : {0, 4}) {
        EXPECT_EQ(eventsByDevice[tcp_[static_cast<std::size_t>(device)]]["done"], 1);
        EXPECT_EQ(eventsByDevice[tcp_[static_cast<std::size_t>(device)]]["confirmed"], 1);
        EXPECT_GE(eventsByDevice[tcp_[static_cast<std::size_t>(device)]]["progress"], 10);
    }
    EXPECT_EQ(eventsByDevice[tcp_[1]]["error"], 1);
    EXPECT_EQ(eventsByDevice[pty_[2]]["error"], 1);
    EXPECT_EQ(eventsByDevice[pty_[2]]["progress"], 0);
}

// Each device is confirmed after its restart, or reported as what its restart showed; only a site whose
// every device was confirmed succeeds, unless the confirmation is left out.
TEST_F(DidfwFleetTest, EachDeviceIsConfirmedAfterItsRestartOrSaysWhatItsRestartShowed) {
    auto site = Site(4, {"1:fault-restart=old", "2:fault-restart=never", "3:fault-restart=garbage"});
    std::vector<std::string> command{DIDFW_PATH,          "update", "--json", "--report", Path("report.json"),
                                     "--confirm-timeout", "2"};
    for (int device = 0; device < 4; ++device) {
        const auto target = Ip(device);
        command.insert(command.end(), target.begin(), target.end());
    }
    const CProcessResult result = RunProcess(command);
    EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;

    const nlohmann::json report = ReadJson(Path("report.json"));
    EXPECT_EQ(report.at("loaded"), 1);
    EXPECT_EQ(report.at("confirmed"), 1);
    auto devices = ByDevice(report);
    struct TExpected {
        const char* result;
        nlohmann::json after;
        const char* message; // a part of it
    };
    const TExpected expected[] = {
        {"loaded and confirmed", "3.4.0", ""},
        {"other firmware runs", "3.3.0", "The device restarted with firmware 3.3.0, not 3.4.0"},
        {"loaded, not confirmed", nullptr, "the device did not answer within 2 seconds of its restart"},
        {"loaded, not confirmed", nullptr, "read as a firmware version"},
    };
    for (std::size_t device = 0; device < 4; ++device) {
        const nlohmann::json& entry = devices[tcp_[device]];
        EXPECT_EQ(entry.value("result", ""), expected[device].result) << entry.dump();
        EXPECT_EQ(entry.at("firmware_before"), "3.3.0") << entry.dump();
        EXPECT_EQ(entry.at("firmware_after"), expected[device].after) << entry.dump();
        EXPECT_NE(entry.value("message", "").find(expected[device].message), std::string::npos)
            << entry.dump();
        EXPECT_EQ(Verify(static_cast<int>(device)), 0) << "the image reached device " << device;
    }
    std::map<std::string, std::vector<nlohmann::json>> confirmedEvents;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event.at("event") == "confirmed") {
            confirmedEvents[event.at("device")].push_back(event);
        }
    }
    ASSERT_EQ(confirmedEvents.size(), 1U) << result.out;
    const nlohmann::json confirmed{
        {"event", "confirmed"}, {"version", "3.4.0"}, {"device", tcp_[0]}, {"label", ""}};
    EXPECT_EQ(confirmedEvents[tcp_[0]], std::vector<nlohmann::json>{confirmed});

    // Left out, the confirmation cannot fail: every device that took its image and "CC" counts.
    command = {DIDFW_PATH, "update", "--no-confirm", "--image", DIDFW_SAMPLE_IMAGE};
    for (int device = 0; device < 4; ++device) {
        const auto target = Ip(device);
        command.insert(command.end(), target.begin(), target.end());
    }
    const CProcessResult unconfirmed = RunProcess(command);
    EXPECT_EQ(unconfirmed.exitStatus, kSuccess) << unconfirmed.err;
    for (const std::string& name : tcp_) {
        EXPECT_EQ(Words(SummaryRow(unconfirmed.out, name), 1, 3), "- - delivered") << unconfirmed.out;
    }
    EXPECT_NE(unconfirmed.out.find("4 of 4 devices delivered, not confirmed (--no-confirm)."),
              std::string::npos)
        << unconfirmed.out;
}

TEST_F(DidfwFleetTest, ATargetsFileNamesTheSite) {
    auto site = Site(3, {});
    const std::string port0 = tcp_[0].substr(tcp_[0].rfind(':') + 1);
    std::ofstream(Path("site.txt")) << "# the site, floor by floor\n\n"
                                    << "ip 127.0.0.1   # the default port, from --port\n"
                                    << "  ip " << tcp_[1] << "\n"
                                    << "serial " << pty_[2] << "  # the panel\n";
    const CProcessResult result = RunProcess({DIDFW_PATH, "update", "--targets", Path("site.txt"), "--port",
                                              port0, "--jobs", "1", "--image", DIDFW_SAMPLE_IMAGE});
    EXPECT_EQ(result.exitStatus, kSuccess) << result.err;
    for (const int device : {0, 1, 2}) {
        EXPECT_EQ(Verify(device), 0) << "device " << device;
    }
    // One at a time, in the file's order; each says what it opens, as a single update does.
    const auto started = [&](const std::string& name) {
        return result.err.find(name + ": " + (name.starts_with('/') ? "Opening " : "Connecting to ") + name +
                               "\u2026\n");
    };
    for (const std::string& name : {tcp_[0], tcp_[1], pty_[2]}) {
        EXPECT_NE(started(name), std::string::npos) << name << "\n" << result.err;
    }
    const auto loaded = [&](const std::string& name) {
        return result.err.find(name + ": Firmware load complete. The device now runs firmware 3.4.0.\n");
    };
    EXPECT_LT(loaded(tcp_[0]), started(tcp_[1])) << result.err;
    EXPECT_LT(loaded(tcp_[1]), started(pty_[2])) << result.err;
    EXPECT_NE(loaded(pty_[2]), std::string::npos) << result.err;
    // Without a terminal: a line per device per tenth, and the table.
    EXPECT_NE(result.err.find(tcp_[1] + ": Progress: 50 %\n"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("3 of 3 devices loaded and confirmed."), std::string::npos) << result.out;
    // What follows a device's '#' is its label, in its own column.
    const std::pair<std::string, std::string> rows[] = {
        {tcp_[0], "the default port, from --port"}, {tcp_[1], ""}, {pty_[2], "the panel"}};
    for (const auto& [name, label] : rows) {
        const std::vector<std::string> row = SummaryRow(result.out, name);
        ASSERT_GE(row.size(), 8U) << result.out;
        EXPECT_EQ(Words(row, row.size() - 7, 5), "- 3.4.0 loaded and confirmed") << result.out;
        EXPECT_EQ(Words(row, 1, row.size() - 8), label) << result.out;
    }
}

// Each device that was not loaded says what it holds now, in the words of a single update: unchanged
// before its erase; after it, no working firmware and the command that updates that device alone.
TEST_F(DidfwFleetTest, AFailedDeviceSaysWhatItHoldsNowAsASingleUpdateDoes) {
    // 1 drops the connection after its erase; 2 answers wrongly before the erase.
    auto site = Site(3, {"1:fault-close-after-packet=20", "2:fault-wrong-reply=gufe"});
    const std::string image = Path("app image.s19");
    fs::copy_file(DIDFW_SAMPLE_IMAGE, image);
    struct TRow {
        const char* name;
        std::vector<std::string> image; // the options that choose it
        std::string recover;            // the command for device 1
    };
    const TRow rows[] = {
        {"embedded image", {}, std::string(DIDFW_PATH) + " update --ip " + tcp_[1] + " --allow-downgrade"},
        {"image file",
         {"--image", image},
         std::string(DIDFW_PATH) + " update --ip " + tcp_[1] + " --image '" + image + "'"},
        // The image passed its check with these: the recovery without them would be refused.
        {"image file taken with the check's options",
         {"--image", image, "--ignore-checksums", "--truncate-addresses"},
         std::string(DIDFW_PATH) + " update --ip " + tcp_[1] + " --image '" + image +
             "' --truncate-addresses --ignore-checksums"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> command{DIDFW_PATH, "update", "--report", Path("report.json")};
        for (const auto& target : {Ip(0), Ip(1), Serial(2)}) {
            command.insert(command.end(), target.begin(), target.end());
        }
        command.insert(command.end(), row.image.begin(), row.image.end());
        const CProcessResult result = RunProcess(command);
        EXPECT_EQ(result.exitStatus, kSomeNotLoaded) << result.err;

        const std::string erased =
            "The device was erased, so it has no working firmware now. Run the same update again to recover "
            "it: " +
            row.recover;
        const std::string unchanged = "Nothing was changed on the device.";
        auto devices = ByDevice(ReadJson(Path("report.json")));
        EXPECT_EQ(devices[tcp_[0]].value("message", "?"), "");
        // The cause ends as a sentence, whichever failure of the link came first.
        EXPECT_TRUE(devices[tcp_[1]].value("message", "").ends_with(". " + erased)) << devices[tcp_[1]];
        EXPECT_TRUE(devices[pty_[2]].value("message", "").ends_with(". " + unchanged)) << devices[pty_[2]];
        // The device's own line as it ends, and its row of the summary.
        EXPECT_NE(result.err.find(tcp_[1] + ": failed: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(erased + "\n"), std::string::npos) << result.err;
        const auto serialEnd = result.err.find('\n', result.err.find(pty_[2] + ": failed: "));
        ASSERT_NE(serialEnd, std::string::npos) << result.err;
        EXPECT_EQ(result.err.substr(serialEnd - unchanged.size() - 2, unchanged.size() + 3),
                  ". " + unchanged + "\n")
            << result.err;
        EXPECT_NE(result.out.find(erased + "\n"), std::string::npos) << result.out;

        // Device 0 restarts with what it was given; the next row finds it running again.
        const std::size_t restarts = static_cast<std::size_t>(&row - rows) + 1;
        EXPECT_TRUE(WaitForFile(
            Log(0),
            [restarts](const std::string& log) {
                std::size_t over = 0;
                for (auto at = log.find("restart over"); at != std::string::npos;
                     at = log.find("restart over", at + 1)) {
                    ++over;
                }
                return over >= restarts;
            },
            seconds(10)));
    }
}

// The image of a site is read and checked once: a damaged one is refused before any device is reached, and
// loaded into every device with --ignore-checksums.
TEST_F(DidfwFleetTest, ADamagedImageIsRefusedOnceBeforeAnyDeviceIsReached) {
    auto site = Site(2, {});
    const std::string image = Path("damaged.s37");
    std::ofstream(image) << "S1060100AABBCCC7\nS1060104AABBCC00\n";
    std::vector<std::string> command{DIDFW_PATH, "update"};
    for (const auto& target : {Ip(0), Serial(1)}) {
        command.insert(command.end(), target.begin(), target.end());
    }
    command.insert(command.end(), {"--image", image});
    const CProcessResult refused = RunProcess(command);
    EXPECT_EQ(refused.exitStatus, 3) << refused.err;
    EXPECT_NE(refused.err.find(image + ": Line 2 of the firmware image: the record's checksum is 00"),
              std::string::npos)
        << refused.err;
    for (int device = 0; device < 2; ++device) {
        EXPECT_EQ(LogOf(device).find(" in "), std::string::npos) << "device " << device << " was reached";
    }

    command.push_back("--ignore-checksums");
    const CProcessResult loaded = RunProcess(command);
    EXPECT_EQ(loaded.exitStatus, kSuccess) << loaded.err;
    EXPECT_NE(LogOf(0).find(" in "), std::string::npos);
}

// Runs a program on a pseudo-terminal of the given width, as a technician's terminal; returns everything it
// wrote there and its exit status.
std::pair<std::string, int> RunOnTerminal(std::vector<std::string> arguments, unsigned short columns) {
    // The size is handed to forkpty, so the program finds the width in place from its first
    // drawing on.
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    int master = -1;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // The pointers lead into the strings of arguments, which is a copy of its own and stays
        // unchanged until the exec. The list is complete before the fork, so the child only has to
        // start the program.
        argv.push_back(argument.data());
    }
    // execv needs a null pointer to mark the end of the list.
    argv.push_back(nullptr);
    // In the child, the new terminal becomes standard input, output and error together, so the
    // text returned holds both output streams in the order they were written.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Owns the master side and closes it when the function returns.
    const CFileDescriptor terminal(master);
    // Everything is read before the wait for the child: a program that fills the terminal's buffer
    // would block, and waiting for it first would never end.
    std::string output;
    char chunk[4096];
    // The master side reads EIO once the program and its terminal are gone.
    for (ssize_t got; (got = ::read(terminal.Get(), chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(got));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The terminal turns each "\n" into "\r\n"; without the '\r' the lines can be split and
    // compared like ordinary output.
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    // A program ended by a signal has no exit status and is reported as -1, which matches none of
    // the expected ones.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(DidfwFleetTest, OnATerminalEachDeviceHasALineRedrawnInPlaceWithinItsWidth) {
    auto site = Site(3, {"2:fault-silent-step=EM"});
    // Narrow enough that a line with a name, a state and a bar has to be fitted to it.
    constexpr unsigned short kColumns = 64;
    const auto [output, status] = RunOnTerminal({DIDFW_PATH, "update", "--ip", tcp_[0], "--ip", tcp_[1],
                                                 "--ip", tcp_[2], "--image", DIDFW_SAMPLE_IMAGE},
                                                kColumns);
    EXPECT_EQ(status, kSomeNotLoaded) << output;

    // Each drawing of the live lines begins by going back up over the last one and clearing below.
    const std::string redraw = "\x1b[3A\x1b[J";
    // A drawing runs from behind its redraw sequence to the next escape sequence. After the last
    // one there is no further escape sequence, so that drawing takes in the rest of the output,
    // the summary included.
    std::vector<std::string> drawings;
    for (auto at = output.find(redraw); at != std::string::npos; at = output.find(redraw, at + 1)) {
        const auto start = at + redraw.size();
        drawings.push_back(output.substr(start, output.find("\x1b[", start) - start));
    }
    // With fewer drawings there would be little to show that the lines are redrawn in place while
    // the load goes on.
    ASSERT_GE(drawings.size(), 3U) << output;
    for (const std::string& drawing : drawings) {
        const std::vector<std::string> lines = Split(drawing, '\n');
        ASSERT_GE(lines.size(), 3U) << drawing;
        for (std::size_t line = 0; line < 3; ++line) {
            // A line that wrapped would take two rows, and going up three rows would no longer
            // reach the first device's line. The size is in bytes, so characters of several bytes
            // make this check stricter, not weaker.
            EXPECT_LT(lines[line].size(), std::size_t{kColumns}) << lines[line];
            EXPECT_TRUE(lines[line].starts_with(tcp_[line] + " ")) << lines[line];
        }
    }
    // The last drawing shows how each ended; then comes the summary.
    const std::vector<std::string> last = Split(drawings.back(), '\n');
    EXPECT_NE(last[0].find("loaded"), std::string::npos) << last[0];
    EXPECT_NE(last[0].find("100 % [####"), std::string::npos) << last[0];
    EXPECT_NE(last[2].find("failed"), std::string::npos) << last[2];
    // The fourth line belongs to the summary table that follows the three device lines; at()
    // throws if there is none.
    EXPECT_NE(last.at(3).find("device"), std::string::npos) << drawings.back();
}

TEST_F(DidfwFleetTest, WrongAndTwiceNamedTargetsAreRefusedBeforeAnythingIsSent) {
    auto site = Site(2, {});
    const std::string port0 = tcp_[0].substr(tcp_[0].rfind(':') + 1);
    // The link's real path: the same pseudo-terminal under another name.
    const std::string realPty = fs::canonical(pty_[0]).string();
    std::ofstream(Path("twice.txt")) << "ip " << tcp_[1] << "\nip " << tcp_[1] << "\n";
    std::ofstream(Path("wrong.txt")) << "ip " << tcp_[1] << "\ntelnet 10.0.0.1\n";
    struct TRow {
        std::vector<std::string> targets;
        const char* message;
    };
    const TRow rows[] = {
        {{"--ip", tcp_[0], "--ip", tcp_[0]}, "is named twice"},
        {{"--ip", "127.0.0.1", "--port", port0, "--ip", tcp_[0], "--ip", tcp_[1]}, "is named twice"},
        {{"--serial", pty_[0], "--serial", realPty}, "is named twice (also as"},
        {{"--ip", tcp_[0], "--targets", Path("twice.txt")}, "is named twice"},
        {{"--ip", tcp_[0], "--targets", Path("wrong.txt")}, "wrong.txt line 2: give \"ip A.B.C.D[:PORT]\""},
        {{"--ip", tcp_[0], "--ip", "127.0.0.256"}, "'127.0.0.256' is not an IPv4 address"},
        // Linux takes 0.0.0.0 as this computer: the same device a second time.
        {{"--ip", tcp_[0], "--ip", "0.0.0.0:" + port0}, "'0.0.0.0' is no device's address"},
        {{"--ip", tcp_[0], "--ip", "127.0.0.1:70000"}, "is not a TCP port"},
        {{"--ip", tcp_[0], "--ip", tcp_[1], "--trace"}, "--trace and --interactive follow one device"},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> command{DIDFW_PATH, "update"};
        command.insert(command.end(), row.targets.begin(), row.targets.end());
        const CProcessResult result = RunProcess(command);
        EXPECT_EQ(result.exitStatus, kUsage) << row.message;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    }
    for (const int device : {0, 1}) {
        EXPECT_EQ(LogOf(device).find(" open "), std::string::npos) << "no device was even connected";
    }
}

TEST_F(DidfwFleetTest, CtrlCStartsNoFurtherDeviceAndASecondOneStopsOnlyTheUnerased) {
    // Device 0 stands still after its erase, device 1 before it (at the loader access); device 2 waits
    // for a free place (--jobs 2).
    auto site = Site(3, {"0:fault-late-packet=100", "0:fault-late-reply=3000", "1:fault-late-step=GLDN",
                         "1:fault-late-reply=4000"});
    CChildProcess didfw(
        {DIDFW_PATH, "update", "--jobs", "2", "--ip", tcp_[0], "--ip", tcp_[1], "--ip", tcp_[2]});
    ASSERT_TRUE(WaitForFile(
        Log(0), [](const std::string& log) { return ReceivedCount(log, kPacket) >= 100; }, seconds(20)));
    ASSERT_TRUE(WaitForFile(
        Log(1), [](const std::string& log) { return ReceivedCount(log, kGLDN) >= 1; }, seconds(20)));

    didfw.Signal(SIGINT);
    ASSERT_TRUE(
        didfw.WaitForOutput("SIGINT received: no further device will be started; the 2 devices at work "
                            "finish their updates.",
                            seconds(5), true));
    didfw.Signal(SIGINT);
    ASSERT_TRUE(didfw.WaitForOutput("A second SIGINT received", seconds(5), true));
    const CProcessResult end = didfw.Finish(seconds(60));

    EXPECT_EQ(end.exitStatus, kSomeNotLoaded) << end.err;
    EXPECT_EQ(Verify(0), 0) << "the erased device finished its load";
    EXPECT_EQ(ReceivedCount(LogOf(1), kErase), 0U)
        << "the device not yet erased was stopped before its erase";
    EXPECT_EQ(LogOf(2).find(" open "), std::string::npos) << "the waiting device was never started";
    // After the second signal nothing waits for a restarted device: the one that was loaded is not confirmed.
    EXPECT_EQ(Words(SummaryRow(end.out, tcp_[0]), 1, 5), "3.3.0 - loaded, not confirmed") << end.out;
    EXPECT_NE(end.out.find("but SIGINT ended the wait for the device's restart"), std::string::npos)
        << end.out;
    EXPECT_EQ(Words(SummaryRow(end.out, tcp_[1]), 1, 3), "3.3.0 - stopped") << end.out;
    EXPECT_EQ(Words(SummaryRow(end.out, tcp_[2]), 1, 4), "- - not started") << end.out;
    EXPECT_NE(end.out.find("0 of 3 devices loaded and confirmed."), std::string::npos) << end.out;
}

// A device that fails on its own while the second Ctrl-C comes was not stopped by it: its own failure is
// reported, with what it holds now.
TEST_F(DidfwFleetTest, ADeviceThatFailsOnItsOwnAfterTheSecondCtrlCReportsItsOwnFailure) {
    // Device 0 stands still after its erase; device 1 answers its loader access late, and wrongly.
    auto site = Site(2, {"0:fault-late-packet=100", "0:fault-late-reply=3000", "1:fault-late-step=GLDN",
                         "1:fault-late-reply=2000", "1:fault-wrong-reply=GLDN"});
    CChildProcess didfw(
        {DIDFW_PATH, "update", "--ip", tcp_[0], "--ip", tcp_[1], "--report", Path("report.json")});
    ASSERT_TRUE(WaitForFile(
        Log(0), [](const std::string& log) { return ReceivedCount(log, kPacket) >= 100; }, seconds(20)));
    ASSERT_TRUE(WaitForFile(
        Log(1), [](const std::string& log) { return ReceivedCount(log, kGLDN) >= 1; }, seconds(20)));
    didfw.Signal(SIGINT);
    ASSERT_TRUE(didfw.WaitForOutput("SIGINT received: no further device", seconds(5), true));
    didfw.Signal(SIGINT);
    ASSERT_TRUE(didfw.WaitForOutput("A second SIGINT received", seconds(5), true));
    const CProcessResult end = didfw.Finish(seconds(60));

    EXPECT_EQ(end.exitStatus, kSomeNotLoaded) << end.err;
    EXPECT_EQ(ReceivedCount(LogOf(1), kErase), 0U);
    auto devices = ByDevice(ReadJson(Path("report.json")));
    EXPECT_EQ(devices[tcp_[1]].value("result", ""), "failed") << devices[tcp_[1]];
    EXPECT_NE(
        devices[tcp_[1]]
            .value("message", "")
            .find("Target system firmware loader is not ready for firmware records. Aborting. Nothing was "
                  "changed on the device."),
        std::string::npos)
        << devices[tcp_[1]];
    EXPECT_EQ(Words(SummaryRow(end.out, tcp_[1]), 1, 3), "3.3.0 - failed") << end.out;
}

TEST_F(DidfwFleetTest, DiscoveredUnitsAreShownAndLoadedOnlyWhenConfirmed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make network namespaces (ip netns); CI runs this as root";
    }
    CNetworkNamespaces namespaces;
    const std::string pc = namespaces.Create("fleet-pc");
    if (pc.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    // Two units, each on a network of its own with the updater.
    std::vector<std::unique_ptr<CSimulatorProcess>> units;
    for (const int network : {221, 222}) {
        const std::string device = namespaces.Create("fleet-dev" + std::to_string(network));
        const std::string prefix = "10." + std::to_string(network) + ".0.";
        ASSERT_FALSE(device.empty());
        ASSERT_FALSE(namespaces.Connect(pc, prefix + "1/24", device, prefix + "2/24").empty());
        const int index = network - 221;
        // Kept in the list so that the units run until the test ends. The list is destroyed before
        // the namespaces, which were declared earlier.
        units.push_back(std::make_unique<CSimulatorProcess>(
            std::vector<std::string>{"--discovery", "--tcp", prefix + "2:10001", "--flash", Flash(index),
                                     "--log", Log(index)},
            std::vector<std::string>{"ip", "netns", "exec", device}));
    }
    // Used for both runs unchanged, so the answer on standard input is the only difference between
    // them.
    const std::vector<std::string> update{"/usr/sbin/ip",    "netns",  "exec",         pc,
                                          DIDFW_PATH,        "update", "--discovered", "--image",
                                          DIDFW_SAMPLE_IMAGE};

    // An empty line must count as a refusal: loading needs an explicit yes.
    const CProcessResult declined = RunProcess(update, "\n");
    EXPECT_EQ(declined.exitStatus, kCancelled) << declined.err;
    EXPECT_NE(declined.err.find("The discovery found 2 Ethernet DALI interfaces:\n  10.221.0.2 at MAC "),
              std::string::npos)
        << declined.err;
    // The second unit is looked for by itself, because other text, its own MAC address among it,
    // follows the first address.
    EXPECT_NE(declined.err.find("\n  10.222.0.2 at MAC "), std::string::npos) << declined.err;
    for (const int device : {0, 1}) {
        EXPECT_EQ(LogOf(device).find(" open "), std::string::npos) << "nothing was sent before the answer";
    }

    // This run searches anew, so both units must answer the discovery a second time before they
    // are loaded.
    const CProcessResult confirmed = RunProcess(update, "y\n");
    EXPECT_EQ(confirmed.exitStatus, kSuccess) << confirmed.err;
    for (const int device : {0, 1}) {
        EXPECT_EQ(Verify(device), 0) << "device " << device;
    }
}

} // namespace
