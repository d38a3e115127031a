// didfw run as a person or a script runs it, against didfw-sim: exit statuses, JSON events, the trace,
// and the image check.
#include "discovery/network_namespaces.h"
#include "link/serial_port.h"
#include "support/child_process.h"
#include "support/pseudo_terminal.h"
#include "support/simulator_process.h"
#include "support/temporary_folder.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The enumerators are plain ints, so they compare directly with the int exit status of a run.
// Statuses that other tests write as bare numbers are not listed here: 7 for an update declined at
// the first question, 8 for a failed encrypt, decrypt or patch, 10 for a device that restarted
// with other firmware and 11 for one that gave no readable version after its restart.
enum : int {
    kSuccess = 0,
    // Besides mistyped command lines, info returns this when its argument is not a regular file,
    // such as a pipe.
    kUsage = 2,
    // Besides images that cannot be loaded, info returns this for a file that is no updater
    // executable, and for an updater whose own embedded image does not load.
    kBadImage = 3,
    kLinkNotOpened = 4,
    // The link had opened and the exchange then failed, whether before the erase or in the middle
    // of the load. The status does not tell the two apart; the message does.
    kDeviceFailed = 5,
    // This also stands for a device version or an embedded version that could not be read, because
    // either may hide a downgrade.
    kDowngradeRefused = 6,
};

// The default-constructed second iterator marks the end of the stream, so the whole file is
// copied, zero bytes included. A file that cannot be opened gives an empty string, not an error.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own folder.
// The helpers tie the parts together: Write makes input files there, Simulator puts its flash and
// log there, and Verify and SimulatorLog read those two back.
class DidfwTest : public testing::Test {
protected:
    fs::path Write(const std::string& name, const std::string& content) {
        const auto path = directory_ / name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before its path is handed to another process. Binary mode keeps
        // line ends and bytes such as FF as given. A second Write under the same name replaces the
        // first.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The arguments are taken by value because the program's path is put in front of them. They
    // reach the program as separate strings with no shell between, so blanks and odd bytes need no
    // quoting. The input is what the program reads on standard input, for example the answers to
    // its questions.
    static CProcessResult Didfw(std::vector<std::string> arguments, const std::string& input = {}) {
        arguments.insert(arguments.begin(), DIDFW_PATH);
        return RunProcess(arguments, input);
    }

    // A simulator on loopback that writes its memory to flash.bin after a load.
    std::unique_ptr<CSimulatorProcess> Simulator(std::vector<std::string> options = {}) {
        // Port 0 lets the system choose a free port, which TcpPort() then reports, so tests
        // running at the same time do not collide. The fixed options come after the test's own.
        // Every simulator of one test gets the same two file paths, which is why Verify and
        // SimulatorLog need not be told which simulator is meant.
        options.insert(options.end(), {"--tcp", "127.0.0.1:0", "--flash", (directory_ / "flash.bin").string(),
                                       "--log", (directory_ / "sim.log").string()});
        // The caller owns the process through the pointer and has to keep it for as long as a
        // device must be there. Letting it go out of scope is how some tests obtain a port on
        // which nothing listens.
        return std::make_unique<CSimulatorProcess>(options);
    }

    // The comparison is made by a second run of the simulator program, which reads the flash file
    // left by the first one. It therefore makes sense only after a load, and 0 means that the
    // flash holds the image.
    int Verify(const fs::path& image) {
        return RunSimulator(
                   {"verify", "--flash", (directory_ / "flash.bin").string(), "--image", image.string()})
            .exitStatus;
    }

    // The JSON events of an update run, by their "event" field.
    static std::vector<nlohmann::json> Events(const std::string& out) {
        // Each line of the output has to be one complete JSON value: parse throws on anything
        // else, a blank line included, and that fails the test. Empty output gives an empty
        // vector, so callers check for emptiness before they use front() or back(), which are
        // undefined on an empty vector.
        std::vector<nlohmann::json> events;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            events.push_back(nlohmann::json::parse(line));
        }
        return events;
    }

    // How many bytes the simulator received, from its log ("<time> in <hex>").
    std::string SimulatorLog() {
        // The whole log comes back as text and callers search it. " in " appears once bytes have
        // arrived, so its absence shows that nothing was sent; "in 45 4D" is looked for to learn
        // whether the erase was asked for. The log can be read while the simulator is still
        // running.
        std::ifstream log(directory_ / "sim.log");
        return {std::istreambuf_iterator<char>(log), {}};
    }

    CTemporaryFolder directory_;
};

} // namespace

// The simulated device runs 3.3.0 and the embedded firmware is 3.4.0, so the update is an upgrade
// and goes ahead without --allow-downgrade.
TEST_F(DidfwTest, EmbeddedUpdateOverTcpSucceedsWithJsonEvents) {
    auto simulator = Simulator({"--firmware-version", "3.3.0"});
    const auto result = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--json"});
    ASSERT_EQ(result.exitStatus, kSuccess) << result.err << result.out;
    const auto events = Events(result.out);
    // The least a good run can report is a start, one progress and a done event. This stops the
    // test before front() and back() are used on too short a list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "done");
    std::vector<int> percents;
    for (const auto& event : events) {
        if (event["event"] == "progress") {
            // The JSON value is converted to int here, which throws if percent is not a number, so
            // the type of the field is tested as well.
            percents.push_back(event["percent"]);
        }
    }
    ASSERT_FALSE(percents.empty());
    // Only the two ends are pinned: the first report is 0 and the last is 100. The steps between
    // depend on the image and are left open; their order is tested with the progress bar on a
    // terminal.
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    // The sample image is the one built into the tested program, so the file can stand for the
    // embedded image when the flash is compared. An exit status of 0 alone would not show that the
    // right bytes arrived.
    EXPECT_EQ(Verify(DIDFW_SAMPLE_IMAGE), 0) << "the flash holds the embedded image";
}

// Statuses 6 and 5 are told apart by when the update stops: a newer device is refused before
// anything is loaded, while the device failures come out of the exchange itself. The JSON output
// has to name the same class in its last event.
TEST_F(DidfwTest, FailureClassesHaveTheirOwnExitStatus) {
    struct Row {
        const char* name;
        std::vector<std::string> simulatorOptions;
        std::vector<std::string> extraArguments;
        int expected;
        // A null pointer marks a row that must succeed, whose last event is then "done". Any other
        // value is the "kind" field of a closing "error" event.
        const char* errorKind;
    };
    // The first two rows differ only in --allow-downgrade, so together they show that this option
    // alone turns status 6 into success. The three device rows break the exchange at an early
    // step, at the go-ahead and after packet 20, and all end in status 5.
    const Row rows[] = {
        {"device newer than the embedded firmware",
         {"--firmware-version", "3.5.0"},
         {},
         kDowngradeRefused,
         "downgrade"},
        {"downgrade allowed", {"--firmware-version", "3.5.0"}, {"--allow-downgrade"}, kSuccess, nullptr},
        {"loader access unanswered", {"--fault-silent-step", "GLDN"}, {}, kDeviceFailed, "device"},
        {"wrong go-ahead", {"--fault-wrong-reply", "gufe"}, {}, kDeviceFailed, "device"},
        {"connection dropped mid-load", {"--fault-close-after-packet", "20"}, {}, kDeviceFailed, "device"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The misbehaviour is chosen by start options, so each row needs a simulator of its own.
        // It is replaced at the end of the loop body, before the next row starts.
        auto simulator = Simulator(row.simulatorOptions);
        std::vector<std::string> arguments{"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(),
                                           "--json"};
        arguments.insert(arguments.end(), row.extraArguments.begin(), row.extraArguments.end());
        const auto result = Didfw(arguments);
        EXPECT_EQ(result.exitStatus, row.expected) << result.err << result.out;
        const auto events = Events(result.out);
        // An ASSERT leaves the whole test function, so the rows after a failing one are not run.
        // It is needed here because back() on an empty vector is undefined. The trace set above
        // tells which row was running.
        ASSERT_FALSE(events.empty());
        if (row.errorKind != nullptr) {
            EXPECT_EQ(events.back()["event"], "error");
            EXPECT_EQ(events.back()["kind"], row.errorKind);
            EXPECT_FALSE(events.back()["message"].get<std::string>().empty());
        } else {
            EXPECT_EQ(events.back()["event"], "done");
        }
    }
}

TEST_F(DidfwTest, LinkThatDoesNotOpen) {
    // A port that was just free: nothing listens there.
    std::string port;
    {
        // The simulator lives only in this inner block. When the block ends its port is released,
        // and the number kept in the outer variable then refers to a port that refuses
        // connections.
        auto simulator = Simulator();
        port = simulator->TcpPort();
    }
    const auto result = Didfw({"update", "--ip", "127.0.0.1", "--port", port});
    EXPECT_EQ(result.exitStatus, kLinkNotOpened) << result.err;
    EXPECT_NE(result.err.find("Opening Socket failed. Probably no device or port."), std::string::npos)
        << result.err;

    // The name lies in the test's own folder, where no such file was made, so the result does not
    // depend on which serial ports the machine has.
    const auto serial = Didfw({"update", "--serial", (directory_ / "no-such-port").string()});
    EXPECT_EQ(serial.exitStatus, kLinkNotOpened) << serial.err;
    EXPECT_NE(serial.err.find("Opening COM Port failed. Does COM port exist?"), std::string::npos)
        << serial.err;

    // A port that is no number and a missing link are mistakes in the command line. They give
    // status 2, not 4, because no link was tried.
    EXPECT_EQ(Didfw({"update", "--ip", "127.0.0.1", "--port", "ten"}).exitStatus, kUsage);
    EXPECT_EQ(Didfw({"update"}).exitStatus, kUsage) << "a link must be named";
}

// The order is what counts here: the image is read and judged in full before the link is used, so
// a bad file can never leave a device half loaded.
TEST_F(DidfwTest, BadImageIsRefusedBeforeTheDeviceHearsAnything) {
    auto simulator = Simulator();
    const auto image = Write("bad.s37", "S1040200AA00\nS4040200AA00\n");
    const auto result =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image});
    EXPECT_EQ(result.exitStatus, kBadImage) << result.err;
    EXPECT_NE(result.err.find("Line 2"), std::string::npos) << result.err;
    // Log lines of received data have the form "<time> in <hex>", so the blanks around the word
    // keep the search from matching inside another word.
    EXPECT_EQ(SimulatorLog().find(" in "), std::string::npos) << "no byte reached the device";

    // The path is joined into the expected message between quotation marks, so the test also holds
    // the program to naming the file exactly as it was given.
    const auto missingImage = (directory_ / "missing.s37").string();
    const auto missing =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", missingImage});
    EXPECT_EQ(missing.exitStatus, kBadImage);
    EXPECT_NE(missing.err.find("Unable to open file. \"" + missingImage + "\" does not exist."),
              std::string::npos)
        << missing.err;
}

// A file that is no plain image is named, and said what it is: one of ours, encrypted (with the command
// that decrypts it), or a file of another kind, in the same words by check, an update and a site. Nothing
// reaches the device.
TEST_F(DidfwTest, AnEncryptedOrForeignImageSaysWhatItIs) {
    // This is a sound image, so encrypt accepts it. Encrypt replaces the extension and writes
    // did.enc beside it, and decrypt later turns did.enc into did.rec; the expected advice relies
    // on both names.
    const auto plain = Write("did.s37", "S00600004844521B\nS1060100AABBCCC7\nS9030000FC\n");
    ASSERT_EQ(Didfw({"encrypt", plain.string()}).exitStatus, kSuccess);
    const std::string encrypted = (directory_ / "did.enc").string();
    // The first line is readable and the second holds bytes above 7F. Only the first line may be
    // quoted in the message, which is why the advice below ends at "%PDF-1.4".
    const std::string foreign = Write("notes.pdf", "%PDF-1.4\n%\xE2\xE3\n").string();
    // The advice has to give a command that can be run as it stands, with the real path, and also
    // name the file that the command will write.
    const std::string decryptAdvice = "This is an encrypted image: `didfw decrypt " + encrypted +
                                      "` first, which writes the plain image to " +
                                      (directory_ / "did.rec").string() + ", and give that file instead.";
    const std::string foreignAdvice =
        "An image is an S-record (.s37) or legacy text (.txt) file, whose first "
        "line begins with 'S' or '@'; this one begins with \"%PDF-1.4\".";
    auto simulator = Simulator();
    const std::vector<std::string> update{"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort()};
    // Two --ip options make this an update of several devices, each with the port in its own
    // address. Nothing has to listen on port 1, because the image is refused before either device
    // is contacted.
    const std::vector<std::string> site{"update", "--ip", "127.0.0.1:" + simulator->TcpPort(), "--ip",
                                        "127.0.0.1:1"};
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    // The first argument is taken by value, so each call extends a copy, and the shared update and
    // site command lines stay as they are for the next row.
    const auto with = [](std::vector<std::string> arguments, std::initializer_list<std::string> more) {
        arguments.insert(arguments.end(), more);
        return arguments;
    };
    const Row rows[] = {
        {"check of an encrypted image",
         {"check", encrypted},
         "didfw: " + encrypted + ": Line 1: Invalid object file format.\n" + decryptAdvice},
        {"update with an encrypted image", with(update, {"--image", encrypted}),
         "didfw: " + encrypted + ": Line 1: Invalid object file format.\n" + decryptAdvice},
        {"update of several devices with an encrypted image", with(site, {"--image", encrypted}),
         "didfw: " + encrypted + ": Line 1: Invalid object file format.\n" + decryptAdvice},
        {"check of a foreign file",
         {"check", foreign},
         "didfw: " + foreign + ": Line 1: Invalid object file format.\n" + foreignAdvice},
        {"update with a foreign file", with(update, {"--image", foreign}),
         "didfw: " + foreign + ": Line 1: Invalid object file format.\n" + foreignAdvice},
    };
    for (const Row& row : rows) {
        const auto result = Didfw(row.arguments);
        EXPECT_EQ(result.exitStatus, kBadImage) << row.name << "\n" << result.err;
        // The newline added to the expected text makes sure that the message ends there and that
        // nothing follows the advice on its last line.
        EXPECT_NE(result.err.find(row.message + "\n"), std::string::npos) << row.name << "\n" << result.err;
    }
    EXPECT_EQ(SimulatorLog().find(" in "), std::string::npos) << "no byte reached the device";

    // This follows the advice to its end: the named command is run, and its output did.rec must
    // then pass check. A wrong file name or command in the message would show here.
    const auto decrypted = Didfw({"decrypt", encrypted});
    ASSERT_EQ(decrypted.exitStatus, kSuccess) << decrypted.err;
    const auto good = Didfw({"check", (directory_ / "did.rec").string()});
    EXPECT_EQ(good.exitStatus, kSuccess) << "the advice works: " << good.err;
}

// The whole conversation for a one-record image is fixed byte by byte and in order, so any added,
// dropped or moved message in the protocol fails this test. The trace goes to standard error,
// while the result stays on standard output.
TEST_F(DidfwTest, TraceShowsTheExampleExchange) {
    auto simulator = Simulator();
    const auto image = Write("one.s37", "S1060100AABBCCC7\n");
    const auto result =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image, "--trace"});
    ASSERT_EQ(result.exitStatus, kSuccess) << result.err;
    std::vector<std::string> exchange;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        // The line is cut at the first angle bracket, so whatever the trace prints before the
        // direction is ignored. Lines without a bracket, such as the warnings, are skipped.
        // Another message on standard error that contained '<' or '>' would be taken for part of
        // the exchange.
        const auto direction = line.find_first_of("<>");
        if (direction != std::string::npos) {
            exchange.push_back(line.substr(direction));
        }
    }
    // The load packet repeats the record's count, address and data (06 01 00 AA BB CC) after 53,
    // but ends in 75, not in the record's C7. All bytes from 53 to 75 add up to 300 hex, so their
    // low byte is zero. The erase and the packet each wait for their own 4E before the next
    // message goes out; 43 43 is followed by no reply of its own.
    const std::vector<std::string> expected = {
        "> 67 73 65 74 4D",
        "< 67 6C 3D 31 0D",
        "> 0D 67 75 66 65 3D 39 39 0D",
        "< 47",
        "> 47 4C 44 4E",
        "< 4B",
        "> 45 4D",
        "< 4E",
        "> 53 06 01 00 AA BB CC 75",
        "< 4E",
        "> 43 43",
        // The restarted device, after the boot pause: stale input is read away, then the version query.
        "< nothing within 0 ms",
        "> 67 73 65 74 4D",
        "< 67 6C 3D 31 0D",
        "> 67 69 66 65 0D",
        "< 69 66 65 30 33 30 34 30 30 20 4F 4B 0D",
    };
    EXPECT_EQ(exchange, expected) << result.err;
    EXPECT_EQ(Verify(image), 0);
}

TEST_F(DidfwTest, CheckDescribesGoodImagesAndNamesTheBadLine) {
    // Three records hold one load packet: the header S0 and the termination S9 carry nothing to
    // load. The data are three bytes from 0100, so the last address shown, 0102, is included in
    // the range.
    const auto good = Write("good.s37", "S00600004844521B\nS1060100AABBCCC7\nS9030000FC\n");
    const auto result = Didfw({"check", good.string()});
    EXPECT_EQ(result.exitStatus, kSuccess) << result.err;
    EXPECT_NE(result.out.find("Kind: S-record"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Load packets: 1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("0x0100 to 0x0102"), std::string::npos) << result.out;

    // The first line is a sound record, so the error can only belong to the second. It also shows
    // that lines are counted from 1.
    const auto bad = Write("bad.s37", "S1060100AABBCCC7\nhello\n");
    const auto refused = Didfw({"check", bad.string()});
    EXPECT_EQ(refused.exitStatus, kBadImage);
    EXPECT_NE(refused.err.find("Line 2: Badly formed / illegal structure in S-Record File. Aborting."),
              std::string::npos)
        << refused.err;

    // No file is named here: the program checks the image that it carries and has to state that
    // image's version as well.
    const auto embedded = Didfw({"check", "--embedded"});
    EXPECT_EQ(embedded.exitStatus, kSuccess) << embedded.err;
    EXPECT_NE(embedded.out.find("3.4.0"), std::string::npos) << embedded.out;
}

// The images come from an independent tool, so the reader is tested against files that this
// project did not write. The macro is defined only where the tool was found; without it the test
// is reported as skipped and not as passed.
TEST_F(DidfwTest, CheckAcceptsWhatSrecCatWrites) {
#ifndef DIDFW_SREC_CAT
    GTEST_SKIP() << "srec_cat (package srecord) is not installed";
#else
    // The same data are written once as S-records with three address bytes and once as TI text,
    // which the program treats as its legacy text format. The second round overwrites the file of
    // the first.
    for (const char* format : {"-motorola -address-length=3 -obs=32", "-ti-txt"}) {
        const auto output = directory_ / "image.out";
        const std::string command = std::string(DIDFW_SREC_CAT) +
                                    " -generate 0x4000 0x5000 -repeat-string DALI -o " + output.string() +
                                    " " + format;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto result = Didfw({"check", output.string()});
        EXPECT_EQ(result.exitStatus, kSuccess) << format << ": " << result.err;
        // The end of the range given to the tool is excluded: 0x5000 - 0x4000 is 0x1000, or 4096
        // bytes. The count must be the same for both formats.
        EXPECT_NE(result.out.find("Data bytes: 4096"), std::string::npos) << format << ": " << result.out;
    }
#endif
}

// A version reply that arrives short or garbled says nothing about the version: the device may run a
// newer one than the embedded 3.4.0, so nothing is loaded over it unasked.
TEST_F(DidfwTest, AVersionThatCannotBeReadWhollyIsUnknownNotOlder) {
    const std::string unreadable = "The device's firmware version could not be read";
    struct Row {
        const char* name;
        std::vector<std::string> fault;
    };
    // In a whole reply the version is six hexadecimal digits; the trace test shows 030400 for
    // 3.4.0. Cut after "ife030" the reply no longer tells the minor number, so reading it as 3.0.0
    // would make a 3.9.0 device look older than the embedded 3.4.0.
    const Row rows[] = {
        {"reply cut short (\"ife030\" from 3.9.0)", {"--fault-short-reply", "gife"}},
        {"no hexadecimal digits in the reply", {"--fault-wrong-reply", "gife"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With 3.9.0 on the device the load really would be a downgrade, so a reader that guesses
        // a lower version from the damaged reply would be caught loading over it.
        std::vector<std::string> options{"--firmware-version", "3.9.0"};
        options.insert(options.end(), row.fault.begin(), row.fault.end());
        auto simulator = Simulator(options);

        const auto version = Didfw({"version", "--ip", "127.0.0.1", "--port", simulator->TcpPort()});
        EXPECT_EQ(version.exitStatus, kDeviceFailed) << version.err;
        EXPECT_NE(version.err.find(unreadable), std::string::npos) << version.err;
        // A script reads the version from standard output, so that has to stay empty when the
        // version is unknown; the explanation goes to standard error.
        EXPECT_EQ(version.out, "") << "no version is printed";

        const auto refused = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--json"});
        EXPECT_EQ(refused.exitStatus, kDowngradeRefused) << refused.err << refused.out;
        const auto events = Events(refused.out);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["kind"], "downgrade");
        EXPECT_EQ(
            events.back()["message"],
            "Firmware downgrade. The device's firmware version could not be read: its version reply was "
            "too short or not hexadecimal. The embedded firmware 3.4.0 may be older than the one it runs. "
            "Nothing was loaded; give --allow-downgrade to load it anyway.")
            << refused.out;
        // The events are searched as a whole and not just at the end, because a made-up version
        // would be reported before the refusal.
        for (const auto& event : events) {
            EXPECT_NE(event["event"], "device_version") << "no version is made up: " << refused.out;
        }
        // 45 4D is the message that starts the erase, as in the exchange fixed by the trace test.
        // Other traffic is expected in the log, since the version was asked for, so the search is
        // for this message and not for silence.
        EXPECT_EQ(SimulatorLog().find("in 45 4D"), std::string::npos) << "the device was not erased";

        // Asked at the terminal, No keeps the device as it is.
        const auto declined =
            Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--interactive"}, "y\nn\n");
        EXPECT_EQ(declined.exitStatus, kDowngradeRefused) << declined.err;
        EXPECT_NE(declined.err.find("The firmware version present in the DID\ncould not be read"),
                  std::string::npos)
            << declined.err;
        EXPECT_EQ(SimulatorLog().find("in 45 4D"), std::string::npos) << "the device was not erased";
    }

    // The restarted device's reply is cut short just the same: that confirmation is not asked for here.
    auto simulator = Simulator({"--firmware-version", "3.9.0", "--fault-short-reply", "gife"});
    const auto allowed = Didfw(
        {"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--allow-downgrade", "--no-confirm"});
    EXPECT_EQ(allowed.exitStatus, kSuccess) << allowed.err;
    EXPECT_EQ(Verify(DIDFW_SAMPLE_IMAGE), 0) << "--allow-downgrade loads it";
}

// Such images are well formed line by line, but loading them would either erase the device for
// nothing or write beyond its 64 KiB of addresses. They have to be caught by looking at what the
// records would do.
TEST_F(DidfwTest, CheckRefusesImagesThatWriteNothingOrRunPastTheEndOfMemory) {
    struct Row {
        const char* name;
        std::string image;
        std::string message;
    };
    // From FFFE there is room for two bytes. Four bytes would reach 10001 and three would reach
    // 10000, so both rows fail. In the S1 row the stored checksums 00 and F4 do not match their
    // bytes, which give 4F and F1, so the message about the overrun must appear in spite of that.
    const Row rows[] = {
        {"header and termination only", "S00600004844521B\nS9030000FC\n",
         "The firmware image holds no data to load, so loading it would erase the device and write nothing."},
        {"legacy without bytes", "@F000\nq\n", "holds no data to load"},
        {"S1 at FFFE with four bytes", "S1040200AA00\nS107FFFE01020304F4\n",
         "Line 2 of the firmware image: the record's 4 data bytes at address FFFE would run past FFFF, the "
         "end of the device's memory. Nothing was sent to the device."},
        {"legacy line past FFFF", "@FFFE\n01 02 03\nq\n",
         "Line 2 of the firmware image: the line's 3 data bytes at address FFFE would run past FFFF"},
    };
    for (const auto& row : rows) {
        // The S-record rows are also written to a name ending in .txt and still have to be read as
        // S-records, so the format follows from the content and not from the extension.
        const auto image = Write("image.txt", row.image);
        const auto result = Didfw({"check", image.string()});
        EXPECT_EQ(result.exitStatus, kBadImage) << row.name;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.name << ": " << result.err;
    }
}

// A pipe gives its bytes once: the image is read whole before it is checked and loaded, never read as
// empty after its first line. An executable's resources are found from its end, which a pipe has not.
TEST_F(DidfwTest, ImagesFromAPipeAreReadWholeAndExecutablesFromAPipeAreRefused) {
    // Two S1 records carry 3 and 2 data bytes, which gives the 2 packets and 5 bytes expected
    // below. With more than one line, a reader that lost the rest of the pipe after looking at the
    // first line would give smaller numbers.
    const std::string image = "S00600004844521B\nS1060100AABBCCC7\nS1050200DDEE2D\nS9030000FC\n";
    const auto check = Didfw({"check", "/dev/stdin"}, image);
    EXPECT_EQ(check.exitStatus, kSuccess) << check.err;
    EXPECT_NE(check.out.find("Load packets: 2"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("Data bytes: 5"), std::string::npos) << check.out;

    // An update both checks the image and loads it, so it needs the bytes twice, but the pipe
    // gives them once. The flash is compared afterwards to show that the second use was not empty.
    auto simulator = Simulator();
    const auto update = Didfw(
        {"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", "/dev/stdin"}, image);
    EXPECT_EQ(update.exitStatus, kSuccess) << update.err;
    // The simulator's verify needs an image in a file, so the piped text is written to one now,
    // after the load.
    EXPECT_EQ(Verify(Write("piped.s37", image)), 0) << "the device holds the piped image";

    // A source of the wrong kind is treated as a wrong command line, status 2, and not as a bad
    // image.
    const auto info = Didfw({"info", "/dev/stdin"}, "not an executable");
    EXPECT_EQ(info.exitStatus, kUsage) << info.err;
    EXPECT_NE(info.err.find("/dev/stdin is not a regular file"), std::string::npos) << info.err;
}

// Bytes of an image reach a message escaped: no terminal control sequence is played, and the JSON of
// --json stays valid with a file name that is not UTF-8.
TEST_F(DidfwTest, ImageBytesAndFileNamesThatAreNotTextKeepTheOutputUsable) {
    // The file name holds two bytes that can never occur in UTF-8. The second line starts as valid
    // data, so the reader gets as far as the sequence that would set a terminal's title, and the
    // error message has to quote it.
    const auto image = Write("bad-\xFF\xFE.txt", "@F000\n31 \x1B]0;owned\x07\xFF\nq\n");
    auto simulator = Simulator();
    const auto json =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image, "--json"});
    EXPECT_EQ(json.exitStatus, kBadImage) << json.err << json.out;
    std::vector<nlohmann::json> events;
    // The JSON library refuses to read text that is not valid UTF-8, so a raw FF from the name or
    // the image in any event would throw here.
    ASSERT_NO_THROW(events = Events(json.out)) << json.out;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["event"], "start");
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The readable part "bad-"
    // has to remain, so that the user can still recognise the file.
    EXPECT_NE(events.front()["image"].get<std::string>().find("bad-\xEF\xBF\xBD"), std::string::npos)
        << "a byte that is not UTF-8 is replaced";
    EXPECT_EQ(events.back()["kind"], "image");
    // In the message, bytes that are not text appear as a backslash, x and two capital hexadecimal
    // digits, while the readable characters between them stay as they are. The doubled backslashes
    // are C++ escapes; the decoded JSON string holds single ones.
    EXPECT_NE(events.back()["message"].get<std::string>().find("'\\x1B]0;owned\\x07\\xFF'"),
              std::string::npos)
        << json.out;

    // The same image is given to check and to an update without --json, because plain messages go
    // to the terminal by another way than the events and need the same escaping.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"check", image.string()},
             {"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image.string()}}) {
        const auto result = Didfw(arguments);
        EXPECT_EQ(result.exitStatus, kBadImage) << arguments.front();
        EXPECT_NE(result.err.find("\\x1B]0;owned\\x07"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\x1B'), std::string::npos) << arguments.front() << ": raw escape shown";
        EXPECT_EQ(result.err.find('\x07'), std::string::npos) << arguments.front() << ": raw bell shown";
    }
}

// The extension .rec belongs to decrypt's output and may already hold something of value. The
// first line of the result is therefore judged before the earlier file is touched.
TEST_F(DidfwTest, DecryptRefusesAResultThatIsNoImageUnlessForced) {
    const std::string image = "S1060100AABBCCC7\n";
    const auto plain = Write("image.s37", image);
    ASSERT_EQ(Didfw({"encrypt", plain.string()}).exitStatus, kSuccess);

    const auto good = Didfw({"decrypt", (directory_ / "image.enc").string()});
    EXPECT_EQ(good.exitStatus, kSuccess) << good.err;

    // A plain image "decrypted" turns into bytes that are no image; an earlier ".rec" must survive.
    const auto neverEncrypted = Write("other.s37", image);
    // The name is the one that decrypting other.s37 would write to. Its content serves as a
    // marker: after the refusal it has to be unchanged.
    const auto earlier = Write("other.rec", "earlier output");
    const auto refused = Didfw({"decrypt", neverEncrypted.string()});
    EXPECT_EQ(refused.exitStatus, 8) << refused.err;
    EXPECT_NE(
        refused.err.find("The decrypted file does not begin as a firmware image does ('S' or '@' on its "
                         "first line)"),
        std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("Give --force to write it anyway."), std::string::npos) << refused.err;
    std::ifstream kept(earlier, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier output");

    const auto forced = Didfw({"decrypt", "--force", neverEncrypted.string()});
    EXPECT_EQ(forced.exitStatus, kSuccess) << forced.err;
    // The forced output is as long as its source, 17 bytes, whereas the earlier text has 14. The
    // size therefore shows that the file was really replaced, although its bytes are no readable
    // image.
    EXPECT_EQ(fs::file_size(earlier), image.size());
}

// Encrypted and decrypted outputs hold the same firmware as their source and are no easier to read.
TEST_F(DidfwTest, EncryptAndDecryptKeepTheSourcesPermissionsWhateverTheUmask) {
    const auto plain = Write("image.s37", "S1060100AABBCCC7\n");
    // Three modes run over the same file names, so the second and third rounds also replace
    // outputs that already exist with another mode. With 0444 last, no round has to replace a
    // read-only output.
    for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0444)}) {
        fs::permissions(plain, mode);
        const auto run = [&](const std::string& command, const fs::path& file) {
            // The shell sets the umask and then becomes didfw through exec, so the exit status is
            // that of didfw. The string after the script is $0, the program, and the words after
            // that are "$@", passed on without being split.
            return RunProcess({"/bin/sh", "-c", "umask 000; exec \"$0\" \"$@\"", DIDFW_PATH, command, file});
        };
        ASSERT_EQ(run("encrypt", plain).exitStatus, kSuccess);
        const auto encrypted = directory_ / "image.enc";
        EXPECT_EQ(fs::status(encrypted).permissions(), mode);
        ASSERT_EQ(run("decrypt", encrypted).exitStatus, kSuccess);
        EXPECT_EQ(fs::status(directory_ / "image.rec").permissions(), mode);
    }
}

// Every input is judged before the output is created. A copy with an unusable image or version
// would otherwise look finished and fail later at a device.
TEST_F(DidfwTest, PatchWritesNothingForAnImageOrVersionThatCannotBeUsed) {
    const auto good = Write("good.s37", "S1060100AABBCCC7\n");
    const auto output = directory_ / "patched";
    fs::create_directory(directory_ / "folder");
    struct Row {
        const char* name;
        std::string executable;
        std::string image;
        std::string version;
        std::string message;
    };
    // Each row spoils one thing and keeps the others good, so the message can be traced to that
    // one cause. The version texts probe a strict form of exactly three numbers from 0 to 255: a
    // trailing blank, a sign, a fourth number and 256 are refused, not trimmed or wrapped.
    const Row rows[] = {
        {"image that writes nothing", DIDFW_PATH, Write("empty.s37", "S00600004844521B\nS9030000FC\n"),
         "3.5.0",
         "The firmware source file is not an image the updater can load. The firmware image holds no data"},
        {"image with a bad line", DIDFW_PATH, Write("bad.s37", "S1060100AABBCCC7\nhello\n"), "3.5.0",
         "not an image the updater can load. Line 2: Badly formed / illegal structure in S-Record File. "
         "Aborting. Nothing was written."},
        {"two numbers", DIDFW_PATH, good, "3.5",
         "The version text \"3.5\" is not three numbers from 0 to 255"},
        {"number above 255", DIDFW_PATH, good, "3.256.0", "is not three numbers"},
        {"four numbers", DIDFW_PATH, good, "3.5.0.1", "is not three numbers"},
        {"blank after", DIDFW_PATH, good, "3.5.0 ", "is not three numbers"},
        {"sign", DIDFW_PATH, good, "+3.5.0", "is not three numbers"},
        {"damaged image", DIDFW_PATH, Write("damaged.s37", "S1060100AABBCC00\n"), "3.5.0",
         "but its bytes give C7, so the file is damaged"},
        {"image above FFFF", DIDFW_PATH, Write("high.s37", "S206012345AABB2B\n"), "3.5.0",
         "data at address 12345 lie above FFFF"},
        {"executable that is a text", "/etc/passwd", good, "3.5.0",
         "/etc/passwd is not an updater executable: it is neither"},
        {"executable from a pipe", "/dev/stdin", good, "3.5.0", "/dev/stdin is not a regular file."},
        {"executable is a folder", (directory_ / "folder").string(), good, "3.5.0", "is not a regular file."},
    };
    for (const auto& row : rows) {
        // The standard input matters just for the row that names /dev/stdin as its executable; the
        // other rows ignore it.
        const auto result = Didfw({"patch", "--exe", row.executable, "--image", row.image, "--version",
                                   row.version, "--output", output.string()},
                                  "not an executable");
        EXPECT_EQ(result.exitStatus, 8) << row.name << ": " << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << row.name << ": " << result.err;
        // The output path is shared by all rows and has to be absent after each, so a file left by
        // one row would also fail those after it.
        EXPECT_FALSE(fs::exists(output)) << row.name;
    }
    // This is the counter-check: the same executable, image, version form and output path succeed
    // together, so the refusals above come from the spoiled field and not from the surroundings.
    const auto patched = Didfw(
        {"patch", "--exe", DIDFW_PATH, "--image", good, "--version", "3.5.0", "--output", output.string()});
    EXPECT_EQ(patched.exitStatus, kSuccess) << patched.err;
}

// A footer that claims a table of gigabytes is not believed: nothing of that size is read or held.
TEST_F(DidfwTest, InfoBoundsWhatAResourceFooterClaims) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space limit of this test cannot hold the sanitizer's shadow memory";
#else
    const auto file = directory_ / "huge";
    constexpr std::uint64_t kSize = std::uint64_t{4} << 30; // sparse: takes no space on disk
    {
        std::ofstream stream(file, std::ios::binary);
        // The literal is split because a hexadecimal escape takes as many hex digits as follow it:
        // written in one piece, the E of ELF would become part of the number after \x7F. These
        // first bytes make the file pass as an executable, so that its footer is looked at.
        stream << "\x7F"
                  "ELF program";
    }
    // Growing the file leaves a hole that reads as zeros. The 64 bytes kept free are exactly the
    // footer appended below: 8 for the mark, 4 + 4 + 8 + 8 for the numbers and 32 more.
    fs::resize_file(file, kSize - 64);
    std::string footer = "DIDFWRSC";
    // Numbers are written with the lowest byte first, whatever the order of the machine. For the
    // table size, 4 GiB - 64 or FFFFFFC0 hex, that gives C0 FF FF FF 00 00 00 00.
    const auto append = [&footer](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            footer.push_back(static_cast<char>(value >> (8 * i)));
        }
    };
    append(1, 4);          // format version
    append(0, 4);          // reserved
    append(0, 8);          // table offset: the whole file is the table
    append(kSize - 64, 8); // table size
    footer.append(32, '\0');
    std::ofstream(file, std::ios::binary | std::ios::app) << footer;
    // The claimed table, from offset 0 to the start of the footer, now lies wholly inside the
    // file. The claim is consistent with the file's size, so it can be refused only for being too
    // large.
    ASSERT_EQ(fs::file_size(file), kSize);

    // With 1 GiB of address space, believing the footer would fail for want of memory.
    const auto result = RunProcess(
        {"/bin/sh", "-c", "ulimit -v 1048576; exec \"$0\" info \"$1\"", DIDFW_PATH, file.string()});
    EXPECT_EQ(result.exitStatus, kBadImage) << result.err;
    EXPECT_NE(result.err.find("more than any updater carries"), std::string::npos) << result.err;
#endif
}

// All these are wrong command lines, status 2, and are found from the text alone. No address in
// the table has to exist, because no connection is tried.
TEST_F(DidfwTest, WrongAddressesAndPortsAreNamedBeforeAnythingElseIsSaid) {
    struct Row {
        std::vector<std::string> arguments;
        // This is a part of the message, mostly with the user's own words in quotation marks, so
        // that among several addresses the wrong one can be seen. It also serves as the trace name
        // of its row.
        const char* named; // the text the message must contain
    };
    // The port rows sit on the edges of the valid range: 0 and 65536 are refused next to 1 and
    // 65535. A port name such as ttyACM0 or COM3 after --port is taken as a mix-up with --serial
    // and answered with the option that was meant, even with two addresses given.
    const Row rows[] = {
        {{"update", "--ip", "192.168.1.300"}, "'192.168.1.300' is not an IPv4 address"},
        {{"update", "--ip", "1.2.3"}, "'1.2.3' is not an IPv4 address"},
        {{"update", "--ip", "did.example"}, "'did.example' is not an IPv4 address"},
        {{"update", "--ip", "10.0.0.5", "--port", "0"}, "--port '0' is not a TCP port (1 to 65535)."},
        {{"update", "--ip", "10.0.0.5", "--port", "65536"}, "--port '65536' is not a TCP port"},
        {{"update", "--ip", "10.0.0.5", "--port", "ten"}, "--port 'ten' is not a TCP port"},
        {{"update", "--ip", "10.0.0.5:99999"}, "'99999' in '10.0.0.5:99999' is not a TCP port"},
        {{"update", "--ip", "10.0.0.5:10001", "--port", "10002"}, "--ip '10.0.0.5:10001' names its port"},
        {{"update", "--port", "/dev/ttyUSB0"}, "--port is the TCP port; use --serial /dev/ttyUSB0"},
        {{"update", "--ip", "10.0.0.5", "--port", "ttyACM0"}, "--port is the TCP port; use --serial ttyACM0"},
        {{"version", "--ip", "10.0.0.256"}, "'10.0.0.256' is not an IPv4 address"},
        {{"version", "--ip", "10.0.0.5", "--port", "70000"}, "--port '70000' is not a TCP port"},
        {{"version", "--port", "/dev/ttyUSB0"}, "--port is the TCP port; use --serial"},
        {{"update", "--ip", "10.0.0.5", "--image", "a.s37", "--expect-version", "3.4"},
         "--expect-version '3.4' is not a version"},
        {{"update", "--ip", "10.0.0.5", "--expect-version", "3.4.0"}, "--expect-version is for an image"},
        {{"update", "--ip", "10.0.0.5", "--no-confirm", "--confirm-timeout", "5"},
         "--no-confirm excludes --confirm-timeout"},
        {{"update", "--ip", "10.0.0.5", "--confirm-timeout", "0"}, "--confirm-timeout"},
        {{"update", "--ip", "10.0.0.5", "--ip", "10.0.0.6", "--port", "COM3"}, "use --serial COM3"},
        // Addresses that name no single device: this computer, every host, a group.
        {{"update", "--ip", "0.0.0.0:9"}, "'0.0.0.0' is no device's address: it stands for this computer."},
        {{"update", "--ip", "255.255.255.255", "--port", "9"},
         "'255.255.255.255' is no device's address: it is the broadcast address."},
        {{"update", "--ip", "224.0.0.1:9"}, "'224.0.0.1' is no device's address: it is a multicast address."},
        {{"update", "--ip", "239.255.255.255:9"}, "'239.255.255.255' is no device's address"},
        {{"version", "--ip", "0.0.0.0", "--port", "9"}, "'0.0.0.0' is no device's address"},
        {{"update", "--ip", "127.0.0.1:9", "--ip", "0.0.0.0:9"}, "'0.0.0.0' is no device's address"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.named);
        const auto result = Didfw(row.arguments);
        EXPECT_EQ(result.exitStatus, kUsage) << result.err;
        EXPECT_NE(result.err.find(row.named), std::string::npos) << result.err;
        // Refused before the warnings: the user reads the mistake, not a page of cautions before it.
        EXPECT_EQ(result.err.find("POWER MUST NOT"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("Updating"), std::string::npos) << result.err;
    }
}

// Port 9 need not have a listener: the missing file gives status 3, not 4, which shows that the
// image is looked for before the link. The update of two devices has to keep the same order.
TEST_F(DidfwTest, AMissingImageIsNamedBeforeTheWarnings) {
    const auto missing = directory_ / "missing.s19";
    const auto result = Didfw({"update", "--ip", "127.0.0.1", "--port", "9", "--image", missing.string()});
    EXPECT_EQ(result.exitStatus, kBadImage) << result.err;
    EXPECT_NE(result.err.find(missing.string()), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("POWER MUST NOT"), std::string::npos)
        << "warned about an update that cannot be";

    const auto fleet =
        Didfw({"update", "--ip", "127.0.0.1:9", "--ip", "127.0.0.1:10", "--image", missing.string()});
    EXPECT_EQ(fleet.exitStatus, kBadImage) << fleet.err;
    EXPECT_EQ(fleet.err.find("POWER MUST NOT"), std::string::npos) << fleet.err;
}

// The same warnings have two forms. Without --interactive they are statements, and with it they
// end in a question whose answer is read from standard input. A script without a terminal must not
// be left with a question on its screen.
TEST_F(DidfwTest, WarningsAreInformationUnlessAskedAndEachWaitIsAnnounced) {
    auto simulator = Simulator({"--firmware-version", "3.3.0"});
    const std::string where = "127.0.0.1:" + simulator->TcpPort();
    const auto told = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort()});
    ASSERT_EQ(told.exitStatus, kSuccess) << told.err;
    EXPECT_NE(told.err.find("POWER MUST NOT BE INTERRUPTED"), std::string::npos) << told.err;
    // The search for a bare question mark covers the whole of standard error, so any later message
    // with one in a successful update would fail here.
    EXPECT_EQ(told.err.find('?'), std::string::npos) << "a question nobody answers:\n" << told.err;
    EXPECT_NE(told.err.find("Connecting to " + where + "\u2026"), std::string::npos) << told.err;

    // The port does not exist, so the run fails, but a serial link has warnings of its own and
    // they come before the attempt to open it.
    const auto serial = Didfw({"update", "--serial", (directory_ / "ttyUSB9").string()});
    EXPECT_NE(serial.err.find("Please set these conditions NOW."), std::string::npos) << serial.err;
    EXPECT_EQ(serial.err.find("select YES"), std::string::npos) << serial.err;
    // The text is cut before the error because the error itself asks "Does COM port exist?". Only
    // the part in front of it, the warnings, must be free of question marks. If the error were
    // missing, find would give npos and the whole text would be searched.
    const std::string warnings = serial.err.substr(0, serial.err.find("didfw: Opening COM Port"));
    EXPECT_EQ(warnings.find('?'), std::string::npos) << warnings;
    EXPECT_NE(serial.err.find("Opening " + (directory_ / "ttyUSB9").string() + "\u2026"), std::string::npos)
        << serial.err;

    // Asked with --interactive, in the warning's own words; No changes nothing.
    const auto declined =
        Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--interactive"}, "n\n");
    // Status 7 is kept for a No to the update as a whole. The check below for "Connecting" shows
    // that the question comes before the link is opened, so the device has noticed nothing.
    EXPECT_EQ(declined.exitStatus, 7) << declined.err;
    EXPECT_NE(declined.err.find("Continue with the firmware update? [Y/n]"), std::string::npos)
        << declined.err;
    EXPECT_NE(declined.err.find("Nothing was changed on the device."), std::string::npos) << declined.err;
    EXPECT_EQ(declined.err.find("Connecting"), std::string::npos) << "no link opens after No";
}

// After "CC" the device restarts: what it then answers decides the outcome and the exit status. The image
// and "CC" reached it in every case.
TEST_F(DidfwTest, TheRestartedDeviceDecidesTheOutcome) {
    const std::string sample = DIDFW_SAMPLE_IMAGE;
    struct Row {
        const char* name;
        std::vector<std::string> simulatorOptions;
        std::vector<std::string> extraArguments;
        int expected;
        const char* lastEvent; // "done" or the error's kind
        const char* said;      // a part of its text or message
        // A null pointer means that no "confirmed" event may appear at all, which holds for the
        // failures and also for the success with --no-confirm.
        const char* confirmed; // the version of the confirmed event; nullptr: none
    };
    // The embedded image has a known version, 3.4.0, so any other answer is status 10. An image
    // file brings no version with it: whatever whole version the device reports is accepted, here
    // 3.6.1, unless --expect-version states one. Silence and unreadable answers are both status
    // 11, since neither shows which firmware runs.
    const Row rows[] = {
        {"the embedded firmware's version",
         {},
         {},
         kSuccess,
         "done",
         "Firmware load complete. The device now runs firmware 3.4.0.",
         "3.4.0"},
        {"the old version",
         {"--fault-restart", "old"},
         {},
         10,
         "other_firmware",
         "The device restarted with firmware 3.3.0, not 3.4.0: the new firmware did not start.\nSwitch the "
         "device off and on and check it with `",
         nullptr},
        {"silence",
         {"--fault-restart", "never"},
         {"--confirm-timeout", "2"},
         11,
         "not_confirmed",
         "The whole image and the end of the load (\"CC\") were delivered, but the device did not answer "
         "within 2 seconds of its restart, so whether it runs the new firmware is not known.\nIt may need a "
         "power cycle",
         nullptr},
        {"bytes that read as no version",
         {"--fault-restart", "garbage"},
         {"--confirm-timeout", "2"},
         11,
         "not_confirmed",
         "but nothing the device answered within 2 seconds of its restart read as a firmware",
         nullptr},
        {"no confirmation asked for",
         {"--fault-restart", "never"},
         {"--no-confirm"},
         kSuccess,
         "done",
         "Firmware load complete, not confirmed: the whole image and the end of the load (\"CC\") were "
         "delivered; the device was not asked afterwards which firmware it runs (--no-confirm).",
         nullptr},
        {"an image file: any version that reads whole",
         {"--loaded-version", "3.6.1"},
         {"--image", sample},
         kSuccess,
         "done",
         "The device now runs firmware 3.6.1.",
         "3.6.1"},
        {"an image file and the version expected",
         {"--loaded-version", "3.6.1"},
         {"--image", sample, "--expect-version", "3.6.1"},
         kSuccess,
         "done",
         "The device now runs firmware 3.6.1.",
         "3.6.1"},
        {"an image file and another version expected",
         {"--loaded-version", "3.6.1"},
         {"--image", sample, "--expect-version", "3.6.2"},
         10,
         "other_firmware",
         "The device restarted with firmware 3.6.1, not 3.6.2: the new firmware did not start.",
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The device starts with 3.3.0, older than 3.4.0, so no row is stopped by the downgrade
        // check. It is also the version that the "old" restart reports again.
        std::vector<std::string> options{"--firmware-version", "3.3.0"};
        options.insert(options.end(), row.simulatorOptions.begin(), row.simulatorOptions.end());
        auto simulator = Simulator(options);
        std::vector<std::string> arguments{"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(),
                                           "--json"};
        arguments.insert(arguments.end(), row.extraArguments.begin(), row.extraArguments.end());
        const auto started = std::chrono::steady_clock::now();
        const auto result = Didfw(arguments);
        // The rows that wait for a silent or garbled device set their limit to 2 seconds, so 15
        // leaves room for the load itself on a slow machine and still catches a wait without an
        // end. The steady clock is not moved by changes of the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(15)) << "every wait is bounded";
        EXPECT_EQ(result.exitStatus, row.expected) << result.err << result.out;
        const auto events = Events(result.out);
        ASSERT_FALSE(events.empty());
        const auto& last = events.back();
        // One of the two is made a std::string so that the characters are compared; two char
        // pointers would be compared by address.
        if (std::string(row.lastEvent) == "done") {
            EXPECT_EQ(last["event"], "done") << result.out;
            EXPECT_NE(last["text"].get<std::string>().find(row.said), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(last["event"], "error") << result.out;
            EXPECT_EQ(last["kind"], row.lastEvent) << result.out;
            EXPECT_NE(last["message"].get<std::string>().find(row.said), std::string::npos) << result.out;
        }
        std::vector<nlohmann::json> confirmed;
        std::ranges::copy_if(events, std::back_inserter(confirmed),
                             [](const nlohmann::json& event) { return event["event"] == "confirmed"; });
        if (row.confirmed != nullptr) {
            // There must be exactly one confirmation, and comparing whole objects also excludes
            // further fields in it.
            ASSERT_EQ(confirmed.size(), 1U) << result.out;
            EXPECT_EQ(confirmed.front(),
                      (nlohmann::json{{"event", "confirmed"}, {"version", row.confirmed}}));
        } else {
            EXPECT_TRUE(confirmed.empty()) << result.out;
        }
        // The flash is compared in the failing rows too. Statuses 10 and 11 speak of what happened
        // after the load, so the data must have arrived complete in all rows.
        EXPECT_EQ(Verify(DIDFW_SAMPLE_IMAGE), 0) << "the image reached the device";
    }
}

TEST_F(DidfwTest, AFailureSaysWhatTheDeviceHoldsNowAndHowToRecoverIt) {
    // The blank in the name is deliberate input: the command that the program offers for recovery
    // has to quote the path, or pasting it into a shell would split it. The content is copied from
    // the sample by a lambda that is called on the spot.
    const auto image = Write("app image.s19", [] {
        std::ifstream sample(DIDFW_SAMPLE_IMAGE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(sample), {});
    }());
    struct Row {
        const char* name;
        std::vector<std::string> simulatorOptions;
        std::vector<std::string> extraArguments;
        const char* state;   // what the message must say about the device
        const char* command; // the end of the command to run again, when it must be given
    };
    // The dividing line is the erase. Before it the old firmware is untouched and no recovery is
    // needed. After it the message must give a command: with --allow-downgrade added for the
    // embedded image, and with the quoted file for an image that was given, where the row stops at
    // the opening quotation mark.
    const Row rows[] = {
        {"unanswered before the erase",
         {"--fault-silent-step", "GLDN"},
         {},
         "Nothing was changed on the device.",
         nullptr},
        {"dropped mid-load, embedded image",
         {"--fault-close-after-packet", "20"},
         {},
         "The device was erased, so it has no working firmware now. Run the same update again to recover it:",
         " --allow-downgrade"},
        {"dropped mid-load, image file",
         {"--fault-close-after-packet", "20"},
         {"--image", image.string()},
         "has no working firmware now",
         " --image '"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto simulator = Simulator(row.simulatorOptions);
        std::vector<std::string> arguments{"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort()};
        arguments.insert(arguments.end(), row.extraArguments.begin(), row.extraArguments.end());
        const auto result = Didfw(arguments);
        EXPECT_EQ(result.exitStatus, kDeviceFailed) << result.err;
        EXPECT_NE(result.err.find(row.state), std::string::npos) << result.err;
        if (row.command != nullptr) {
            // The expected command repeats the program's path, the address and the actual port of
            // this run. It has to stand on a line of its own, indented by two blanks, so that it
            // can be copied whole.
            const std::string again = std::string(DIDFW_PATH) + " update --ip 127.0.0.1 --port " +
                                      simulator->TcpPort() + row.command;
            EXPECT_NE(result.err.find("\n  " + again), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err.find("no working firmware"), std::string::npos) << result.err;
        }
    }
}

// The first line says the cause: the link's "Does COM port exist?" only where the port does not; a port
// that is there but refused says why first. The USB interface's hint goes with serial links only.
TEST_F(DidfwTest, ALinkThatDoesNotOpenSaysWhyAndWhatToDoNext) {
    std::string port;
    {
        auto simulator = Simulator();
        port = simulator->TcpPort();
    }
    // Three names cover three reasons for refusal: this one does not exist, the next is an empty
    // regular file, and the pseudo-terminal below exists but is taken.
    const std::string missing = (directory_ / "ttyUSB7").string();
    const std::string notAPort = Write("not-a-port", "").string();
    // The test process opens the pseudo-terminal itself and keeps it open in holder for the whole
    // test. didfw then finds the port in use, and the process it has to name is this one,
    // cli_tests with the number from getpid().
    CPseudoTerminal held;
    CSerialPort holder;
    holder.Open(held.Path(), 38400);
    const std::string usbHint = "If opening the port has failed, check that";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string firstLine;
        std::vector<std::string> then; // what the following lines must say
        bool usbHint;
    };
    const Row rows[] = {
        {"refused connection",
         {"update", "--ip", "127.0.0.1", "--port", port},
         "didfw: Opening Socket failed. Probably no device or port.",
         {"The connection to 127.0.0.1:" + port + " was refused", "Nothing was changed on the device."},
         false},
        {"refused connection, version",
         {"version", "--ip", "127.0.0.1", "--port", port},
         "didfw: Opening Socket failed. Probably no device or port.",
         {"127.0.0.1:" + port + " was refused"},
         false},
        {"no such port",
         {"update", "--serial", missing},
         "didfw: Opening COM Port failed. Does COM port exist?",
         {"There is no port " + missing + ".", "`didfw ports` lists the serial ports",
          "Nothing was changed on the device."},
         true},
        {"a Windows name",
         {"update", "--serial", "COM3"},
         "didfw: Opening COM Port failed. Does COM port exist?",
         {"COM3 is a Windows name; on Linux serial ports are named ttyUSB0, ttyACM0", "`didfw ports`"},
         true},
        {"a port in use",
         {"update", "--serial", held.Path()},
         "didfw: The serial port " + held.Path() + " is in use by another program: ",
         {"cli_tests (PID " + std::to_string(::getpid()) + ")", ".\nClose it and try again.",
          "Nothing was changed on the device."},
         true},
        {"a file that is no port",
         {"version", "--serial", notAPort},
         "didfw: Not a serial port: " + notAPort + " is not a character device.",
         {},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = Didfw(row.arguments);
        EXPECT_EQ(result.exitStatus, kLinkNotOpened) << result.err;
        // Notes and warnings may come before the error, so the search starts at the first "didfw:
        // ". The later checks start from the same place and cannot be met by text in the warnings.
        const auto first = result.err.find("didfw: ");
        ASSERT_NE(first, std::string::npos) << result.err;
        // A line that goes on names what the test cannot foresee (every process that has the port open).
        const std::string firstLine = result.err.substr(first, result.err.find('\n', first) - first);
        // A blank at the end of the expected line marks it as a beginning only; otherwise the line
        // has to match in full. The row for the port in use needs this, because its list of
        // processes may hold more than the test.
        EXPECT_TRUE(row.firstLine.ends_with(' ') ? firstLine.starts_with(row.firstLine)
                                                 : firstLine == row.firstLine)
            << result.err;
        for (const std::string& text : row.then) {
            EXPECT_NE(result.err.find(text, first), std::string::npos) << text << "\n" << result.err;
        }
        // Both directions are tested: the hint must be there for serial links and must be absent
        // for a TCP link, where it would mislead.
        EXPECT_EQ(result.err.find(usbHint) != std::string::npos, row.usbHint) << result.err;
    }
}

// As a technician without the port's group would run it: the advice names a group only when joining it
// lets the user in, and never root's.
TEST_F(DidfwTest, APortThatTheUserMayNotOpenSaysHowToGetIn) {
    // Both functions return null for a name that the system does not know, and otherwise a pointer
    // to storage that later calls of the same function may overwrite. The numbers are copied out
    // below before any such call is made.
    const passwd* nobody = ::getpwnam("nobody");
    const group* dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || nobody == nullptr || dialout == nullptr) {
        GTEST_SKIP()
            << "needs root to give a pseudo-terminal to a group and a mode and to run didfw as the user "
               "nobody, and the group dialout";
    }
    struct Row {
        const char* name;
        gid_t group;
        mode_t mode;
        std::string firstLine; // after "didfw: No permission to open PATH: "
        std::string secondLine;
    };
    // In the first row joining dialout would help, so the exact command with the user's name is
    // expected. In the second the port belongs to root with no rights for its group, so membership
    // would change nothing and the advice turns to an administrator.
    const Row rows[] = {
        {"group dialout, mode 0660", dialout->gr_gid, 0660,
         "it belongs to the group dialout, which you are not in.",
         "Add yourself to that group with \"sudo usermod -aG dialout nobody\", then log out and in again."},
        {"root's alone, mode 0600", 0, 0600,
         "it belongs to root (group root, mode 0600), and no group that you could join may open it.",
         "Ask an administrator of this computer for access to it, for example a udev rule that gives the "
         "port "
         "to the group dialout with mode 0660 (man udev), and then join that group."},
    };
    // Only the child runs with these ids; the test itself stays root, which it needs for the chown
    // and chmod of the next row. The didfw program has to lie where the user nobody can reach it.
    CChildProcess::TOptions asNobody;
    asNobody.user = nobody->pw_uid;
    asNobody.group = nobody->pw_gid;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a fresh pseudo-terminal, so the owner and mode set for one row do not carry
        // over. Both have to be set before didfw starts.
        CPseudoTerminal terminal;
        ASSERT_EQ(::chown(terminal.Path().c_str(), 0, row.group), 0);
        ASSERT_EQ(::chmod(terminal.Path().c_str(), row.mode), 0);
        const auto result = RunProcess({DIDFW_PATH, "version", "--serial", terminal.Path()}, {},
                                       std::chrono::seconds(60), asNobody);
        EXPECT_EQ(result.exitStatus, kLinkNotOpened) << result.err;
        // The message is expected whole, with both lines and the final newline, so that nothing
        // can stand between the reason and the advice. The newline put before it in the search
        // means that it has to begin a line.
        const std::string expected = "didfw: No permission to open " + terminal.Path() + ": " +
                                     row.firstLine + "\n" + row.secondLine + "\n";
        EXPECT_NE(result.err.find("\n" + expected), std::string::npos) << "after the note of what it opens:\n"
                                                                       << result.err;
        EXPECT_EQ(result.err.find("-aG root"), std::string::npos) << result.err;
    }
}

TEST_F(DidfwTest, VersionFlagAndMistypedCommands) {
    const auto version = Didfw({"--version"});
    EXPECT_EQ(version.exitStatus, kSuccess) << version.err;
    // The first line is cut out, and rfind with position 0 can match only at its beginning.
    // Together they require that the first line starts with "didfw ".
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')).rfind("didfw ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("embedded firmware 3.4.0"), std::string::npos) << version.out;

    struct Row {
        const char* typed;
        const char* said;
    };
    // The near misses cover a missing letter, two letters swapped and a missing ending. The last
    // word is close to no command, so no guess may be made and the list of commands is given
    // instead.
    const Row rows[] = {
        {"updat", "didfw: unknown command 'updat' \u2014 did you mean 'update'?"},
        {"upadte", "did you mean 'update'?"},
        {"discovr", "did you mean 'discover'?"},
        {"port", "did you mean 'ports'?"},
        {"frobnicate", "didfw: unknown command 'frobnicate'; the commands are update, version, check,"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // The command is followed by an option that is valid for update. The unknown command still
        // has to be the error, not the option that nobody can interpret without it.
        const auto result = Didfw({row.typed, "--ip", "10.0.0.5"});
        EXPECT_EQ(result.exitStatus, kUsage) << result.err;
        EXPECT_NE(result.err.find(row.said), std::string::npos) << result.err;
    }
}

// Each status on a line of its own, so that the manual page made from the help shows each as one entry;
// a command that erases nothing says nothing of an erase.
TEST_F(DidfwTest, EachCommandsHelpListsTheExitStatusesItCanReturn) {
    struct Row {
        const char* command;
        // The statuses are in ascending order, as the help has to print them, because the lists
        // are compared element by element. A status that a command gains or loses must be changed
        // both here and in its help text.
        std::vector<int> listed;
        bool erases;
    };
    const Row rows[] = {
        {"update", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 130}, true},
        {"version", {0, 1, 2, 4, 5, 130}, false},
        {"check", {0, 1, 2, 3}, false},
        {"info", {0, 1, 2, 3}, false},
        {"ports", {0, 1, 2}, false},
        {"discover", {0, 1, 2}, false},
        {"encrypt", {0, 1, 2, 8}, false},
        {"decrypt", {0, 1, 2, 8}, false},
        {"patch", {0, 1, 2, 8}, false},
    };
    // A line has up to four blanks, one to three digits, exactly two blanks and then a meaning
    // that does not begin with a blank. A continuation line of a wrapped text does not fit this
    // form.
    const std::regex statusLine(R"( {0,4}(\d{1,3})  \S.*)");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        const auto help = Didfw({row.command, "--help"});
        EXPECT_EQ(help.exitStatus, kSuccess) << help.err;
        const auto start = help.out.find("Exit status:\n");
        ASSERT_NE(start, std::string::npos) << help.out;
        // Every line up to the next empty one is a status: a number right-aligned in five columns, two
        // spaces, the meaning.
        std::vector<int> listed;
        std::string statuses;
        // 13 is the length of "Exit status:" with its newline, so reading begins with the first
        // status. The loop below ends at the first empty line or at the end of the text.
        std::istringstream lines(help.out.substr(start + 13));
        for (std::string line; std::getline(lines, line) && !line.empty();) {
            std::smatch parts;
            const bool matched = std::regex_match(line, parts, statusLine);
            // Blanks and digits together fill five columns: 4 + 1 for 0, 3 + 2 for 10 and 2 + 3
            // for 130. The match is tested first, because the group is meaningful only after one.
            EXPECT_TRUE(matched && line.find_first_not_of(' ') + parts[1].str().size() == 5)
                << "not a status line of its own: " << line;
            if (matched) {
                listed.push_back(std::stoi(parts[1]));
            }
            statuses += line + "\n";
        }
        EXPECT_EQ(listed, row.listed) << help.out;
        // The comparison works both ways: update has to speak of the erase in its statuses, and
        // the other commands must not.
        EXPECT_EQ(statuses.find("erase") != std::string::npos, row.erases) << statuses;
    }
}

// The conventions of the tools a user knows: help as a command too, usage without one, options said as
// typed and the one meant when it is close, short -q and -v, and every error starting with "didfw: ".
TEST_F(DidfwTest, TheCommandLineFollowsTheConventionsOfOtherTools) {
    const auto bare = Didfw({});
    // The usage goes to standard output although the status is 2, so a person sees help while a
    // script still learns that nothing was done.
    EXPECT_EQ(bare.exitStatus, kUsage) << "no command is a command line that does nothing";
    EXPECT_NE(bare.out.find("Usage: didfw [OPTIONS] COMMAND"), std::string::npos) << bare.out;
    EXPECT_NE(bare.out.find("\nCommands:\n  update "), std::string::npos) << bare.out;

    const auto help = Didfw({"help"});
    EXPECT_EQ(help.exitStatus, kSuccess) << help.err;
    // The forms are compared with each other and not with a fixed text, so the help may be
    // reworded freely as long as every way to ask for it gives the same.
    EXPECT_EQ(help.out, Didfw({"--help"}).out);
    const auto commandHelp = Didfw({"help", "update"});
    EXPECT_EQ(commandHelp.exitStatus, kSuccess) << commandHelp.err;
    EXPECT_EQ(commandHelp.out, Didfw({"update", "--help"}).out);
    EXPECT_NE(commandHelp.out.find("Usage: didfw update [OPTIONS]"), std::string::npos) << commandHelp.out;

    // The help shows what each option takes, not how the parser checks it.
    for (const char* residue : {" TEXT", " INT", "Excludes:", "Needs:", "REQUIRED", "=10001", "-h,--help"}) {
        EXPECT_EQ(commandHelp.out.find(residue), std::string::npos) << residue << "\n" << commandHelp.out;
    }
    EXPECT_NE(commandHelp.out.find("--port PORT "), std::string::npos) << commandHelp.out;
    EXPECT_NE(commandHelp.out.find("(default 10001)"), std::string::npos) << commandHelp.out;

    const auto versionShort = Didfw({"-v"});
    EXPECT_EQ(versionShort.exitStatus, kSuccess) << versionShort.err;
    EXPECT_EQ(versionShort.out, Didfw({"--version"}).out);

    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string said;
    };
    // Each expected text begins with "didfw: " and names the option or word as it was typed. Some
    // rows run on to the line that points to the help, while the others end earlier and leave the
    // rest open.
    const Row rows[] = {
        {"an option in another case",
         {"update", "--IP", "10.0.0.5"},
         "didfw: unknown option '--IP' for 'didfw update' \u2014 did you mean '--ip'?\n"
         "Run 'didfw update --help' for its options.\n"},
        {"an option misspelt",
         {"update", "--ip", "10.0.0.5", "--imgae", "did.s37"},
         "didfw: unknown option '--imgae' for 'didfw update' \u2014 did you mean '--image'?\n"},
        {"an option of no command",
         {"update", "--ip", "10.0.0.5", "--frobnicate"},
         "didfw: unknown option '--frobnicate' for 'didfw update'.\nRun 'didfw update --help' for its "
         "options.\n"},
        {"an option before its command",
         {"--ip", "10.0.0.5"},
         "didfw: --ip is an option of a command and goes after it: 'didfw update --ip' or 'didfw version "
         "--ip'.\n"},
        {"a word no command takes",
         {"update", "--ip", "10.0.0.5", "now"},
         "didfw: unexpected argument 'now' for 'didfw update'.\n"},
        {"a missing target",
         {"version"},
         "didfw: --serial or --ip is required\nRun 'didfw version --help' for its options.\n"},
        {"a value out of range",
         {"discover", "--timeout", "10"},
         "didfw: --timeout: Value 10 not in range 50 to 60000\n"},
        {"help on no command",
         {"help", "updat"},
         "didfw: unknown command 'updat' \u2014 did you mean 'update'?\n"},
        {"a quiet update without a device",
         {"update", "-q"},
         "didfw: --serial, --ip, --targets, --discovered or --retry-from is required\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = Didfw(row.arguments);
        EXPECT_EQ(result.exitStatus, kUsage) << result.err;
        // The error has to be the very first thing on standard error; a warning or usage text
        // before it would fail, unlike in the tests that search the whole output.
        EXPECT_TRUE(result.err.starts_with(row.said)) << result.err;
        EXPECT_EQ(result.out, "") << "an error is said on standard error only";
    }
}

TEST_F(DidfwTest, VersionAndPortsPrintJsonWhenAsked) {
    auto simulator = Simulator({"--firmware-version", "3.3.0"});
    const auto version = Didfw({"version", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--json"});
    ASSERT_EQ(version.exitStatus, kSuccess) << version.err;
    const auto events = Events(version.out);
    ASSERT_FALSE(events.empty()) << version.out;
    // The last event must hold exactly these two fields. The version is a text in the same form as
    // the simulator's option.
    EXPECT_EQ(events.back(), (nlohmann::json{{"event", "device_version"}, {"version", "3.3.0"}}));

    // With --json a failure is reported on standard output as well, as an event of the kind
    // "link", so a script does not have to read the message meant for people.
    const auto failed = Didfw({"version", "--serial", (directory_ / "ttyUSB5").string(), "--json"});
    EXPECT_EQ(failed.exitStatus, kLinkNotOpened) << failed.err;
    const auto failure = Events(failed.out);
    ASSERT_FALSE(failure.empty()) << failed.out;
    EXPECT_EQ(failure.back()["event"], "error");
    EXPECT_EQ(failure.back()["kind"], "link");

    const auto ports = Didfw({"ports", "--json"});
    ASSERT_EQ(ports.exitStatus, kSuccess) << ports.err;
    // Unlike the event output, this is a single JSON document, an array, so it is parsed as a
    // whole and not line by line.
    const auto list = nlohmann::json::parse(ports.out);
    ASSERT_TRUE(list.is_array()) << ports.out;
    // A machine may have no serial port. The array is then empty and the loop checks nothing,
    // which is also a valid answer.
    for (const auto& port : list) {
        EXPECT_TRUE(port["name"].is_string()) << port;
        EXPECT_TRUE(port["description"].is_string()) << port;
    }
}

TEST_F(DidfwTest, CheckNamesEverySRecordLineWithAWrongChecksum) {
    std::ifstream sample(DIDFW_SAMPLE_IMAGE, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(sample, line);) {
        lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 10u);
    // The last hex digit of a record's checksum, changed: the record reads the same otherwise.
    const auto damage = [&lines](std::size_t number) {
        std::string& line = lines[number - 1];
        const auto last = line.find_last_of("0123456789ABCDEFabcdef");
        line[last] = line[last] == '0' ? '1' : '0';
    };
    const auto join = [&lines] {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return text;
    };
    // The undamaged lines are checked first, through the same join, to show that splitting and
    // joining alone cause no complaint. The damage is done only after this run, because join reads
    // the lines as they are at the time of the call.
    const auto clean = Didfw({"check", Write("clean.s37", join()).string()});
    EXPECT_EQ(clean.exitStatus, kSuccess) << clean.err;
    EXPECT_EQ(clean.err.find("checksum"), std::string::npos) << clean.err;

    damage(3);
    damage(7);
    const auto damaged = Write("damaged.s37", join());
    const auto checked = Didfw({"check", damaged.string()});
    EXPECT_EQ(checked.exitStatus, kBadImage) << "a load refuses such a file";
    EXPECT_NE(checked.err.find("didfw: " + damaged.string() + ": line 3: the checksum is "),
              std::string::npos)
        << checked.err;
    EXPECT_NE(checked.err.find(": line 7: the checksum is "), std::string::npos) << checked.err;
    EXPECT_EQ(checked.err.find(": line 4: "), std::string::npos) << checked.err;
    EXPECT_NE(checked.err.find("2 lines have a wrong checksum"), std::string::npos) << checked.err;
    EXPECT_EQ(checked.out, "");

    // As a load with --ignore-checksums would take it: described, with every damaged line named.
    const auto ignored = Didfw({"check", damaged.string(), "--ignore-checksums"});
    EXPECT_EQ(ignored.exitStatus, kSuccess) << ignored.err;
    EXPECT_NE(ignored.out.find("Kind: S-record"), std::string::npos) << ignored.out;
    EXPECT_NE(ignored.err.find("didfw: warning: " + damaged.string() + ": line 3: the checksum is "),
              std::string::npos)
        << ignored.err;
    EXPECT_NE(ignored.err.find("2 lines have a wrong checksum"), std::string::npos) << ignored.err;

    const auto json = Didfw({"check", damaged.string(), "--json", "--ignore-checksums"});
    ASSERT_EQ(json.exitStatus, kSuccess) << json.err;
    const auto summary = nlohmann::json::parse(json.out);
    EXPECT_EQ(summary["kind"], "S-record");
    // The faults are listed in the order of the file with numeric line fields, so comparing the
    // vectors tests the count, the order and the type together.
    std::vector<int> faultLines;
    for (const auto& fault : summary["checksum_faults"]) {
        faultLines.push_back(fault["line"]);
    }
    EXPECT_EQ(faultLines, (std::vector<int>{3, 7})) << json.out;
}

TEST_F(DidfwTest, WroteIsSaidOnlyAfterTheFileWasWritten) {
    std::ifstream sample(DIDFW_SAMPLE_IMAGE, std::ios::binary);
    const auto plain = Write("plain.s37", std::string(std::istreambuf_iterator<char>(sample), {}));
    // The output's name is taken by a folder: the file cannot be made.
    fs::create_directories(directory_ / "plain.enc");
    const auto failed = Didfw({"encrypt", plain.string()});
    EXPECT_EQ(failed.exitStatus, 8) << failed.err;
    EXPECT_EQ(failed.out, "") << "nothing was written";
    EXPECT_NE(failed.err.find("didfw: "), std::string::npos) << failed.err;

    // remove deletes the folder because it is empty, which frees the name. The second run then
    // differs from the first in nothing else.
    fs::remove(directory_ / "plain.enc");
    const auto written = Didfw({"encrypt", plain.string()});
    EXPECT_EQ(written.exitStatus, kSuccess) << written.err;
    EXPECT_EQ(written.out, "Wrote " + (directory_ / "plain.enc").string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(directory_ / "plain.enc"));
}

TEST_F(DidfwTest, QuietPrintsOnlyErrorsAndTheResult) {
    auto simulator = Simulator({"--firmware-version", "3.3.0"});
    // Quiet output is meant to be captured by a script: exactly the version and a newline on
    // standard output, and nothing at all on standard error.
    const auto version = Didfw({"version", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--quiet"});
    EXPECT_EQ(version.exitStatus, kSuccess) << version.err;
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "3.3.0\n");

    // The same simulator serves this second connection. Its 3.3.0 is older than the embedded
    // firmware, so no question of a downgrade arises, and the warnings have to be missing too.
    const auto loaded = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--quiet"});
    ASSERT_EQ(loaded.exitStatus, kSuccess) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out, "Firmware load complete. The device now runs firmware 3.4.0.\n");

    const auto failed = Didfw({"update", "--serial", (directory_ / "ttyUSB4").string(), "--quiet"});
    EXPECT_EQ(failed.exitStatus, kLinkNotOpened);
    EXPECT_TRUE(failed.err.starts_with("didfw: Opening COM Port failed.")) << failed.err;

    // Both combinations are refused as wrong command lines: questions cannot be asked quietly, and
    // quiet is not accepted for several devices.
    EXPECT_EQ(Didfw({"update", "--ip", "127.0.0.1", "--quiet", "--interactive"}).exitStatus, kUsage);
    EXPECT_EQ(Didfw({"update", "--ip", "127.0.0.1", "--ip", "127.0.0.2", "--quiet"}).exitStatus, kUsage);
}

TEST_F(DidfwTest, InfoPrintsJsonWhenAsked) {
    const auto self = Didfw({"info", DIDFW_PATH, "--json"});
    ASSERT_EQ(self.exitStatus, kSuccess) << self.err;
    const auto carried = nlohmann::json::parse(self.out);
    EXPECT_EQ(carried["executable"], DIDFW_PATH);
    EXPECT_TRUE(carried["program_version"].is_string()) << self.out;
    EXPECT_EQ(carried["embedded_firmware_version"], "3.4.0");
    // The number of packets is taken from check on the same embedded image, so the test needs no
    // fixed count and also holds the two commands to the same answer.
    const auto check = nlohmann::json::parse(Didfw({"check", "--embedded", "--json"}).out);
    EXPECT_EQ(carried["embedded_image"], (nlohmann::json{{"bytes", fs::file_size(DIDFW_SAMPLE_IMAGE)},
                                                         {"loadable", true},
                                                         {"kind", "S-record"},
                                                         {"load_packets", check["load_packets"]}}));

    // A patched copy carries its own image and version.
    const auto image = Write("small.s37", "S1060100AABBCCC7\n");
    const auto patched = directory_ / "patched";
    ASSERT_EQ(Didfw({"patch", "--exe", DIDFW_PATH, "--image", image.string(), "--version", "3.5.0",
                     "--output", patched.string()})
                  .exitStatus,
              kSuccess);
    const auto copy = nlohmann::json::parse(Didfw({"info", patched.string(), "--json"}).out);
    EXPECT_EQ(copy["embedded_firmware_version"], "3.5.0");
    EXPECT_EQ(copy["embedded_image"]["bytes"], fs::file_size(image));
    EXPECT_EQ(copy["embedded_image"]["load_packets"], 1);
    // An executable of this system that carries nothing is described as one without resources.
    const auto none = Didfw({"info", "/bin/sh", "--json"});
    EXPECT_EQ(none.exitStatus, kSuccess) << none.err;
    EXPECT_EQ(nlohmann::json::parse(none.out), (nlohmann::json{{"executable", "/bin/sh"},
                                                               {"program_version", nullptr},
                                                               {"embedded_firmware_version", nullptr},
                                                               {"embedded_image", nullptr}}));

    // An image that does not load is described as far as it goes, and the reason said as without --json.
    const auto broken = directory_ / "broken";
    fs::copy_file(DIDFW_PATH, broken);
    // This helper writes an image and two version texts into the copy without judging them, which
    // patch would refuse to do. The order is executable, image, firmware version, program version,
    // and the expected object below has to match it.
    ASSERT_EQ(
        RunProcess({DIDFW_EMBED_PATH, broken.string(), Write("bad.s37", "hello\n").string(), "9.9.9", "1.0"})
            .exitStatus,
        kSuccess);
    const auto unloadable = Didfw({"info", broken.string(), "--json"});
    EXPECT_EQ(unloadable.exitStatus, kBadImage);
    // The description is still complete JSON although the status is 3. It is not const, because
    // the problem text is checked by itself and then removed, so that the rest can be compared
    // exactly.
    auto described = nlohmann::json::parse(unloadable.out);
    const std::string problem = described["embedded_image"].value("problem", "");
    EXPECT_NE(problem.find("Invalid object file format."), std::string::npos) << unloadable.out;
    described["embedded_image"].erase("problem");
    EXPECT_EQ(described,
              (nlohmann::json{
                  {"executable", broken.string()},
                  {"program_version", "1.0"},
                  {"embedded_firmware_version", "9.9.9"},
                  {"embedded_image",
                   {{"bytes", 6}, {"loadable", false}, {"kind", nullptr}, {"load_packets", nullptr}}}}));
    // Standard error has to be the same with and without --json: one line made of "didfw: " and
    // the very text of the problem field.
    EXPECT_EQ(unloadable.err, Didfw({"info", broken.string()}).err);
    EXPECT_EQ(unloadable.err, "didfw: " + problem + "\n");
    EXPECT_TRUE(unloadable.err.starts_with("didfw: ")) << unloadable.err;

    // What is not a regular file is refused as without --json, and the output says why as an error event.
    const auto pipe = Didfw({"info", "/dev/stdin", "--json"}, "not an executable");
    EXPECT_EQ(pipe.exitStatus, kUsage);
    EXPECT_NE(pipe.err.find("/dev/stdin is not a regular file"), std::string::npos) << pipe.err;
    const auto event = nlohmann::json::parse(pipe.out);
    EXPECT_EQ(event["event"], "error");
    EXPECT_NE(event["message"].get<std::string>().find("/dev/stdin is not a regular file"),
              std::string::npos);
}

// The fixed first line, then the file and the system's reason. Root is not stopped by permissions, so the
// failures here are ones that stop root too: a folder that is missing, a file where a folder should be,
// and a write beyond the file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored as a shell's trap does), which
// fails as a full disk would, in the middle of the writing.
TEST_F(DidfwTest, FileCommandFailuresNameTheFileAndTheSystemsReason) {
    std::ifstream sample(DIDFW_SAMPLE_IMAGE, std::ios::binary);
    const auto image = Write("image.s37", std::string(std::istreambuf_iterator<char>(sample), {}));
    const auto plain = Write("plain", "a file, not a folder");
    const std::string missing = (directory_ / "gone").string();
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;   // the whole message after "didfw: "
        // The limit counts in blocks of 512 bytes, so 40 allows 20480 bytes. The encrypted sample
        // and the patched program are both larger, so the limit is met while they are being
        // written.
        std::size_t sizeLimit; // blocks of 512 bytes; 0: none
    };
    const Row rows[] = {
        {"source in a missing folder",
         {"encrypt", missing + "/image.s37"},
         "Error opening source file.\n" + missing + "/image.s37: No such file or directory",
         0},
        {"source under a file",
         {"decrypt", plain.string() + "/image.enc"},
         "Error opening source file.\n" + plain.string() + "/image.enc: Not a directory",
         0},
        {"output name taken by a folder",
         {"encrypt", Write("taken.s37", "S1060100AABBCCC7\n").string()},
         "Could not create output file.\n" + (directory_ / "taken.enc").string() + ": Is a directory",
         0},
        {"patched copy in a missing folder",
         {"patch", "--exe", DIDFW_PATH, "--image", image.string(), "--version", "3.5.0", "--output",
          missing + "/didfw"},
         "Could not commit the update to the EXE.\nCould not create a file in " + missing +
             ": No such file or directory",
         0},
        {"patched copy under a file",
         {"patch", "--exe", DIDFW_PATH, "--image", image.string(), "--version", "3.5.0", "--output",
          plain.string() + "/didfw"},
         "Could not commit the update to the EXE.\nCould not create a file in " + plain.string() +
             ": Not a directory",
         0},
        {"encrypted file beyond the size limit",
         {"encrypt", image.string()},
         "Could not write " + (directory_ / "image.enc").string() + ": File too large",
         40},
        {"patched copy beyond the size limit",
         {"patch", "--exe", DIDFW_PATH, "--image", image.string(), "--version", "3.5.0", "--output",
          (directory_ / "didfw").string()},
         "Could not commit the update to the EXE.\nCould not write " + (directory_ / "didfw").string() +
             ": File too large",
         40},
    };
    // The row above expects the output taken.enc, and this folder takes that name. It has to exist
    // before the first listing of the folder's names, or it would appear as something left behind.
    fs::create_directory(directory_ / "taken.enc");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The names are sorted because a directory is listed in no defined order. The same lambda
        // is called before and after the run, and equal lists mean that no output and no temporary
        // file was added or lost.
        const auto before = [this] {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(directory_.Path())) {
                names.push_back(entry.path().filename().string());
            }
            std::ranges::sort(names);
            return names;
        };
        const auto names = before();
        // Exceeding the file size limit normally ends a process with SIGXFSZ. The empty trap
        // ignores the signal, and an ignored signal stays ignored across exec, so in didfw the
        // write itself fails with "File too large" and can be reported.
        std::vector<std::string> command{
            "/bin/sh", "-c",
            "trap '' XFSZ; ulimit -f " +
                (row.sizeLimit > 0 ? std::to_string(row.sizeLimit) : std::string("unlimited")) +
                "; exec \"$0\" \"$@\"",
            DIDFW_PATH};
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        const auto result = RunProcess(command);
        EXPECT_EQ(result.exitStatus, 8) << result.err;
        // The whole of standard error is compared, so the message must be complete and nothing
        // else may be printed: the fixed line first, then the path and the system's reason.
        EXPECT_EQ(result.err, "didfw: " + row.message + "\n");
        EXPECT_EQ(result.out, "") << "nothing was written";
        EXPECT_EQ(before(), names) << "no file, whole or part, stays behind";
    }
}

// Nothing answers the connection's first packet: the attempt ends after its own time-out, not after the
// system's minutes of retries. Inside a network namespace of the test's own, the address is reached through
// a veth pair whose other end has no address, with a fixed neighbour entry for a hardware address nobody
// has: the packet leaves and is dropped, as for a device that is off or behind a firewall that drops it.
TEST_F(DidfwTest, AConnectionThatIsNeverAnsweredGivesUpAfterItsTimeOut) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a network namespace (ip netns); CI runs this as root";
    }
    // The object is declared first so that it outlives the namespace's use. Create returns an
    // empty name when the system refuses, and the test is then skipped, since containers often
    // forbid this even to root.
    CNetworkNamespaces namespaces;
    const std::string silent = namespaces.Create("silent");
    if (silent.empty()) {
        GTEST_SKIP() << "this machine refuses to make network namespaces (ip netns add failed)";
    }
    // The order matters: the pair has to exist before an address or a state can be set on it. The
    // permanent neighbour entry spares the system the address resolution, which would fail and
    // report the host as unreachable, a quick error instead of the silence that is wanted.
    const std::vector<std::vector<std::string>> setup{
        {"ip", "-n", silent, "link", "add", "silent0", "type", "veth", "peer", "name", "silent1"},
        {"ip", "-n", silent, "addr", "add", "10.233.0.1/24", "dev", "silent0"},
        {"ip", "-n", silent, "link", "set", "silent0", "up"},
        {"ip", "-n", silent, "link", "set", "silent1", "up"},
        {"ip", "-n", silent, "neigh", "add", "10.233.0.2", "lladdr", "02:00:00:00:00:99", "dev", "silent0",
         "nud", "permanent"},
    };
    for (const auto& command : setup) {
        ASSERT_EQ(CNetworkNamespaces::Run(command), 0) << command[3] << " " << command[4];
    }
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        RunProcess({"ip", "netns", "exec", silent, DIDFW_PATH, "version", "--ip", "10.233.0.2"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitStatus, kLinkNotOpened) << result.err;
    EXPECT_NE(
        result.err.find("didfw: Opening Socket failed. Probably no device or port.\n10.233.0.2:10001 did "
                        "not answer within 5 s"),
        std::string::npos)
        << result.err;
    // The first retry of the packet comes after 1 s, and the system gives up after about two minutes.
    EXPECT_GE(took, seconds(5));
    EXPECT_LT(took, seconds(20));
}

namespace {

// What a program drew on a terminal: each drawing of the progress bar is a carriage return, the line and
// "erase to the end of the line"; offset is where the drawing ends in the output.
struct SDrawing {
    std::size_t offset;
    std::string line;
};

std::vector<SDrawing> Drawings(const std::string& output) {
    std::vector<SDrawing> drawings;
    // Each round finds the next erase sequence and goes back to the nearest carriage return before
    // it; the text between the two is the line drawn. In "\r[# ] 5 %" followed by the sequence,
    // the line is "[# ] 5 %". Without a carriage return rfind gives npos, and npos + 1 is 0, so
    // the line begins at the start of the output.
    for (auto end = output.find("\x1b[K"); end != std::string::npos; end = output.find("\x1b[K", end + 1)) {
        const auto start = output.rfind('\r', end);
        drawings.push_back({end, output.substr(start + 1, end - start - 1)});
    }
    return drawings;
}

// The minutes may have any number of digits: "1:07" gives 1 * 60 + 7 = 67. The text must contain a
// colon, which the pattern in the test makes sure of.
int Seconds(const std::string& minutesAndSeconds) {
    const auto colon = minutesAndSeconds.find(':');
    return std::stoi(minutesAndSeconds.substr(0, colon)) * 60 +
           std::stoi(minutesAndSeconds.substr(colon + 1));
}

} // namespace

TEST_F(DidfwTest, OnATerminalTheProgressBarFitsItsWidthFollowsAResizeAndIsOffWithTrace) {
    // The device stalls 2 s at the 100th packet (5 % of the load): the window is resized meanwhile.
    auto simulator = Simulator({"--fault-late-packet", "100", "--fault-late-reply", "2000"});
    CTerminalProgram didfw({DIDFW_PATH, "update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(),
                            "--image", DIDFW_SAMPLE_IMAGE},
                           100);
    // The window may be resized only after the first bar was drawn at 100 columns, and the word "
    // elapsed" is the sign of that. The stall of 2 s gives the time for it.
    ASSERT_TRUE(didfw.WaitForOutput(" elapsed", seconds(20))) << didfw.Output();
    didfw.Resize(70);
    // The length is taken right after the resize, so drawings that end before this offset belong
    // to the old width. Those after it are judged by width only from 11 % on, because one just at
    // the change could have either width.
    const std::size_t resized = didfw.Output().size();
    ASSERT_EQ(didfw.Finish(seconds(60)), kSuccess) << didfw.Output();
    // The terminal turns each newline into a carriage return and a newline. The result has to
    // begin a fresh line and not continue the one with the bar.
    EXPECT_NE(didfw.Output().find("\r\nFirmware load complete. The device now runs firmware 3.4.0.\r\n"),
              std::string::npos)
        << didfw.Output();

    // "[###   ] 42 %  0:03 elapsed, 0:04 left": the bar takes what the texts after it leave of the width.
    const std::regex drawn(R"(\[([# ]*)\] (\d+) %  (\d+:\d\d) elapsed(, (\d+:\d\d) left)?)");
    const std::vector<SDrawing> drawings = Drawings(didfw.Output());
    ASSERT_GE(drawings.size(), 50U) << didfw.Output();
    int lastPercent = -1;
    for (const SDrawing& drawing : drawings) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(drawing.line, parts, drawn)) << drawing.line;
        const int percent = std::stoi(parts[2]);
        // The percentage may repeat, as when only the time moved on, but it must never go back,
        // also across the resize.
        EXPECT_GE(percent, lastPercent) << drawing.line;
        lastPercent = percent;
        // The elapsed time is shown cut to whole seconds: "0:03" is at least kTimeLeftAfter.
        const bool meaningful = percent >= 5 && percent < 100 && Seconds(parts[3]) >= 3;
        EXPECT_EQ(parts[4].matched, meaningful) << "the time left, once it means something: " << drawing.line;
        if (drawing.offset < resized) {
            // The line has to stay shorter than the width, because a character in the last column
            // could make the terminal wrap. With 60 places in the bar, "42 %  0:03 elapsed, 0:04
            // left" makes a line of 92 characters.
            EXPECT_LT(drawing.line.size(), 100U) << drawing.line;
            EXPECT_EQ(parts[1].length(), 60) << "the longest bar, on 100 columns";
        } else if (percent > 10) {
            // Surely drawn after the resize: the device was still stalled at 5 % when the window changed.
            EXPECT_LT(drawing.line.size(), 70U) << drawing.line;
            // At 70 columns the same texts with a bar of 30 make 62 characters, while a bar of 40
            // would make 72 and not fit.
            EXPECT_EQ(parts[1].length(), 30) << drawing.line;
        }
    }
    EXPECT_EQ(lastPercent, 100);
    std::smatch last;
    ASSERT_TRUE(std::regex_match(drawings.back().line, last, drawn));
    EXPECT_GE(Seconds(last[3]), 2) << "the stall is part of the time taken: " << drawings.back().line;

    // Too narrow for a bar: the numbers alone, cut to the width. With --trace the bytes go to the same
    // terminal line by line, and the bar would tear them apart: it is off.
    struct Row {
        const char* name;
        unsigned short columns;
        std::vector<std::string> extra;
    };
    // At 30 columns the bare texts such as "42 %  0:03 elapsed, 0:04 left" take 29 characters,
    // which just fits. The second row has plenty of width, so there only --trace can be the reason
    // for the missing bar.
    const Row rows[] = {{"narrow", 30, {}}, {"trace", 100, {"--trace"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto quick = Simulator();
        std::vector<std::string> arguments{DIDFW_PATH, "update",         "--ip",    "127.0.0.1",
                                           "--port",   quick->TcpPort(), "--image", DIDFW_SAMPLE_IMAGE};
        arguments.insert(arguments.end(), row.extra.begin(), row.extra.end());
        CTerminalProgram run(arguments, row.columns);
        ASSERT_EQ(run.Finish(seconds(60)), kSuccess) << run.Output();
        const std::vector<SDrawing> narrow = Drawings(run.Output());
        // The row with an extra option is the one with --trace: it may contain no drawing at all
        // and reports its progress as ordinary lines instead.
        if (!row.extra.empty()) {
            EXPECT_TRUE(narrow.empty()) << run.Output();
            EXPECT_EQ(run.Output().find(" elapsed"), std::string::npos);
            EXPECT_NE(run.Output().find("\r\nProgress: 100 %\r\n"), std::string::npos);
            continue;
        }
        ASSERT_FALSE(narrow.empty()) << run.Output();
        for (const SDrawing& drawing : narrow) {
            EXPECT_LT(drawing.line.size(), 30U) << drawing.line;
            EXPECT_EQ(drawing.line.find('['), std::string::npos) << drawing.line;
        }
    }
}

// A load packet carries 16 address bits: an image with data above FFFF would be written over the data at
// their low 16 bits and reported complete. check and update refuse it, naming the line and the address;
// --truncate-addresses loads it as older updaters did.
TEST_F(DidfwTest, DataAboveFFFFAreRefusedUnlessAddressesAreTruncated) {
    // The first record is good and lies in range. The second has the three-byte address 012345,
    // and its checksum 2B is right, so the address is the only reason to refuse the file.
    const auto image = Write("high.s37", "S1040200AA4F\nS206012345AABB2B\n");
    // The update names no port and no simulator is running yet: the image is refused before a link
    // would be needed.
    for (const auto& command :
         {std::vector<std::string>{"check", image.string()},
          std::vector<std::string>{"update", "--ip", "127.0.0.1", "--image", image.string()}}) {
        const auto refused = Didfw(command);
        EXPECT_EQ(refused.exitStatus, kBadImage) << command[0] << ": " << refused.out << refused.err;
        EXPECT_NE(refused.err.find("Line 2 "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("12345"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--truncate-addresses"), std::string::npos) << refused.err;
    }

    const auto checked = Didfw({"check", image.string(), "--truncate-addresses"});
    EXPECT_EQ(checked.exitStatus, kSuccess) << checked.err;
    // Cut to 16 bits, 12345 becomes 2345, and the two bytes end at 2346. With the byte at 0200
    // from the first record, that gives the range shown.
    EXPECT_NE(checked.out.find("Addresses: 0x0200 to 0x2346"), std::string::npos) << checked.out;

    auto simulator = Simulator();
    const auto loaded = Didfw({"update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image",
                               image.string(), "--truncate-addresses"});
    EXPECT_EQ(loaded.exitStatus, kSuccess) << loaded.err;
    EXPECT_EQ(Verify(image), 0) << "the data went to the low 16 bits of their addresses";
}

// The device's loader does not check records: a damaged file would be written as it stands. check names
// every damaged line and fails; update refuses the file before anything is sent, unless told otherwise.
TEST_F(DidfwTest, DamagedImagesAreRefusedUnlessChecksumsAreIgnored) {
    const auto image = Write("damaged.s37", "S1060100AABBCCC7\nS1060104AABBCC00\nS9030000FC\n");
    const auto check = Didfw({"check", image.string()});
    EXPECT_EQ(check.exitStatus, kBadImage) << check.out << check.err;
    EXPECT_NE(check.err.find("damaged.s37: line 2: the checksum is 00, the bytes give C3"), std::string::npos)
        << check.err;

    // With --json the refusal takes the place of the description: the output is one error event,
    // which is why it can be parsed as a whole.
    const auto checkJson = Didfw({"check", image.string(), "--json"});
    EXPECT_EQ(checkJson.exitStatus, kBadImage) << checkJson.err;
    const auto event = nlohmann::json::parse(checkJson.out);
    EXPECT_EQ(event["event"], "error") << checkJson.out;
    EXPECT_EQ(event["kind"], "image") << checkJson.out;
    EXPECT_NE(event["message"].get<std::string>().find("Line 2 "), std::string::npos) << checkJson.out;

    auto simulator = Simulator();
    const std::vector<std::string> update{
        "update", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--image", image.string()};
    const auto refused = Didfw(update);
    EXPECT_EQ(refused.exitStatus, kBadImage) << refused.err;
    // The parts are searched one by one, so the wording stays free, but the file, the line, both
    // checksums and the option that overrides the refusal all have to be mentioned.
    for (const char* part : {"damaged.s37", "Line 2 ", "00", "C3", "--ignore-checksums"}) {
        EXPECT_NE(refused.err.find(part), std::string::npos) << part << " in " << refused.err;
    }
    EXPECT_EQ(SimulatorLog().find(" in "), std::string::npos) << "no byte reached the device";

    // The copy differs from the refused command line only in the added option, and the same
    // simulator is still untouched, so the option alone explains the success.
    std::vector<std::string> ignoring = update;
    ignoring.push_back("--ignore-checksums");
    const auto loaded = Didfw(ignoring);
    EXPECT_EQ(loaded.exitStatus, kSuccess) << loaded.err;
    // The simulator's own reading of an image refuses the damaged one: the same bytes, sound.
    EXPECT_EQ(Verify(Write("sound.s37", "S1060100AABBCCC7\nS1060104AABBCCC3\nS9030000FC\n")), 0);
}

// The embedded version text is read as strictly as patch writes it: a text that is no version leaves the
// embedded version unknown, which may be older than the device's, as a garbled device reply would.
TEST_F(DidfwTest, EmbeddedVersionTextThatIsNoVersionIsUnknown) {
    // Loaded again and again: it restarts at once after each load.
    auto simulator = Simulator({"--version", "3.4.0", "--boot-time", "0"});
    // Each text breaks the strict form in one way: a minus sign in the first or last number, a
    // number above 255, too few or too many numbers, a plus sign, or a blank in front. Several
    // would look newer than the device's 3.4.0 to a lenient reader; 259 cut to one byte would be
    // 3.
    for (const char* versionText : {"-1.0.0", "3.4.-1", "259.0.0", "4.0", "+4.0.0", "4.0.0.1", " 4.0.0"}) {
        SCOPED_TRACE(versionText);
        const auto updater = directory_ / "didfw-edited";
        // The helper changes the file in place, so each round starts again from the unchanged
        // program and overwrites the copy of the round before.
        fs::copy_file(DIDFW_PATH, updater, fs::copy_options::overwrite_existing);
        ASSERT_EQ(RunProcess({DIDFW_EMBED_PATH, updater.string(), DIDFW_SAMPLE_IMAGE, versionText, "1.0"})
                      .exitStatus,
                  kSuccess);
        const std::vector<std::string> update{updater.string(), "update", "--ip",
                                              "127.0.0.1",      "--port", simulator->TcpPort()};
        // The edited copy is started directly, because Didfw runs the program under test at its
        // fixed path.
        const auto refused = RunProcess(update);
        EXPECT_EQ(refused.exitStatus, kDowngradeRefused) << refused.err;
        // The text is expected in quotation marks exactly as it was embedded, so that the blank in
        // " 4.0.0" can be seen.
        EXPECT_NE(refused.err.find(std::string("\"") + versionText + "\""), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--allow-downgrade"), std::string::npos) << refused.err;

        std::vector<std::string> allowed = update;
        allowed.push_back("--allow-downgrade");
        EXPECT_EQ(RunProcess(allowed).exitStatus, kSuccess);
    }
}

// info says what a file that is no updater is not, and why, with a status that says so; a real updater
// that carries no image is still described as one.
TEST_F(DidfwTest, InfoRefusesFilesThatAreNoUpdater) {
    const std::string didfw = ReadWholeFile(DIDFW_PATH);
    // The cut files keep the beginning of a real executable, so they fail for what is missing at
    // their end and not for their first bytes.
    const auto cut = [&](const std::string& name, std::size_t size) {
        return Write(name, didfw.substr(0, size));
    };
    std::string flipped = didfw;
    // The byte lies 100 from the end, in front of the 64-byte footer and so inside the table. An
    // exclusive or with a value other than zero changes any byte, so the digest can no longer
    // match while the size stays the same.
    flipped[flipped.size() - 100] = static_cast<char>(flipped[flipped.size() - 100] ^ 0x55);
    struct Row {
        const char* name;
        fs::path file;
        const char* reason;
    };
    // The four reasons have to be told apart: no executable at all, a program cut in its own part,
    // and a table that is incomplete or altered. Taking 200 bytes off the end removes the footer
    // and the last 136 bytes before it.
    const Row rows[] = {
        {"a text file", "/etc/passwd", "neither"},
        {"an updater cut in its program", cut("half", didfw.size() / 2), "cut short"},
        {"an updater cut in its resource table", cut("short", didfw.size() - 200), "damaged"},
        {"an updater whose table's digest is wrong", Write("flipped", flipped), "damaged"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = Didfw({"info", row.file.string()});
        EXPECT_EQ(info.exitStatus, kBadImage) << info.out << info.err;
        EXPECT_EQ(info.out, "");
        EXPECT_NE(info.err.find(row.file.string() + " is not an updater executable"), std::string::npos)
            << info.err;
        EXPECT_NE(info.err.find(row.reason), std::string::npos) << info.err;

        const auto json = Didfw({"info", row.file.string(), "--json"});
        EXPECT_EQ(json.exitStatus, kBadImage);
        const auto event = nlohmann::json::parse(json.out);
        // Standard output stays empty without --json, but with it the same reason is given as an
        // error event, so a script gets an answer either way.
        EXPECT_EQ(event["event"], "error") << json.out;
        EXPECT_NE(event["message"].get<std::string>().find(row.reason), std::string::npos) << json.out;
    }
}

// patch copies nothing from a file that is not an executable of this system: a large sparse file would
// otherwise be copied block for block.
TEST_F(DidfwTest, PatchRefusesAnInputThatIsNoExecutable) {
    const auto image = Write("small.s37", "S1060100AABBCCC7\n");
    const auto sparse = directory_ / "sparse";
    { std::ofstream(sparse, std::ios::binary) << ""; }
    // The file has 4 GiB in length but hardly any blocks on disk. Copying it would take time and
    // space, and the time limit below is there to notice that.
    fs::resize_file(sparse, std::uintmax_t{4} * 1024 * 1024 * 1024);
    for (const fs::path& input : {fs::path("/etc/passwd"), sparse}) {
        const auto output = directory_ / "patched";
        const auto start = std::chrono::steady_clock::now();
        const auto patched = Didfw({"patch", "--exe", input.string(), "--image", image.string(), "--version",
                                    "3.5.0", "--output", output.string()});
        EXPECT_EQ(patched.exitStatus, 8) << patched.out << patched.err;
        EXPECT_NE(patched.err.find(input.string() + " is not an updater executable"), std::string::npos)
            << patched.err;
        EXPECT_FALSE(fs::exists(output)) << input;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "nothing was copied";
        // The search is for any name that contains "patched", not just the output itself, so a
        // temporary file named after the output would be found as well.
        for (const std::string& name : directory_.Names()) {
            EXPECT_EQ(name.find("patched"), std::string::npos) << name << ": no temporary copy is left";
        }
    }
}

// A device, a pipe or a socket is no file to encrypt: /dev/zero gave an empty /dev/zero.enc.
TEST_F(DidfwTest, EncryptAndDecryptRefuseSourcesThatAreNoRegularFiles) {
    const auto device = directory_ / "zero.s37";
    // The link gives the device a name in the test's folder. Outputs are named after the source,
    // so they would appear here as zero.enc or zero.rec and not in /dev. The refusal has to look
    // through the link at what it points to.
    fs::create_symlink("/dev/zero", device);
    for (const char* command : {"encrypt", "decrypt"}) {
        const auto result = Didfw({command, device.string()});
        EXPECT_EQ(result.exitStatus, 8) << command << ": " << result.out << result.err;
        EXPECT_NE(result.err.find("not a regular file"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(directory_ / "zero.enc"));
        EXPECT_FALSE(fs::exists(directory_ / "zero.rec"));
    }
}

// A result that cannot be written is no success: a script must not read an empty output as the answer.
TEST_F(DidfwTest, AResultThatCannotBeWrittenIsAnError) {
    auto simulator = Simulator({"--version", "3.4.0"});
    const auto image = Write("small.s37", "S1060100AABBCCC7\n");
    // The commands cover plain text, JSON and the bare version of a quiet run, because each result
    // has to notice a failed write.
    const std::vector<std::vector<std::string>> commands{
        {"check", image.string()},
        {"check", image.string(), "--json"},
        {"info", DIDFW_PATH},
        {"ports", "--json"},
        {"version", "--ip", "127.0.0.1", "--port", simulator->TcpPort(), "--quiet"},
    };
    for (const auto& command : commands) {
        // Writing to /dev/full fails as on a full disk. Output is usually buffered, so the failure
        // may show only when the buffer is flushed at the end, and the program has to look for it
        // there. Standard error is not redirected and still carries the message.
        std::vector<std::string> full{"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", DIDFW_PATH};
        full.insert(full.end(), command.begin(), command.end());
        const auto result = RunProcess(full);
        EXPECT_NE(result.exitStatus, kSuccess) << command[0];
        EXPECT_NE(result.err.find("could not be written"), std::string::npos)
            << command[0] << ": " << result.err;
    }
}
