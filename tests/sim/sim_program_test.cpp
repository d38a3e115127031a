/*
 * Runs the simulator as a separate process and judges it from outside: by the raw bytes it answers
 * over TCP, a pseudo-terminal or UDP, and by its exit status, messages, log, statistics and flash
 * file. A load is the sequence gsetM, gufe, GLDN, EM, packets and CC, sent either by
 * RunExampleLoad or as step lists joined with Then. Tests that read the log or the statistics
 * first let the program end, through --once and WaitExit or through Stop, so that the files are
 * complete. The parameterised tests keep their inputs and expected answers in tables, where a new
 * case is a new row.
 */
#include "support/simulator_process.h"
#include "support/temporary_folder.h"
#include "support/test_stream.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The length is given because the packet holds a zero byte, at which a plain C string would end.
// The count 06 covers two address bytes, three data bytes and the checksum. Unlike in the
// S-record, the leading S is summed too and the last byte brings the total to zero:
// 53+06+01+00+AA+BB+CC is 28B, and 8B+75 is 100.
const std::string kPacket("\x53\x06\x01\x00\xAA\xBB\xCC\x75", 8); // S1060100AABBCCC7 as a load packet
// The S1 line carries the same three bytes as kPacket, so verify can compare this image with the
// flash that the example load leaves.
const std::string kImage = "S00600004844521B\nS1060100AABBCCC7\nS9030000FC\n";

class SimProgram : public testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::string Text(const std::string& name) const { return folder_.Read(name); }

    void WriteText(const std::string& name, const std::string& text) const { folder_.Write(name, text); }

    // The "in" and "out" lines of the log, without their times.
    std::vector<std::string> Conversation() const {
        std::vector<std::string> lines;
        std::istringstream log(Text("log"));
        for (std::string line; std::getline(log, line);) {
            // Cuts off everything up to the first space, which is the time. A line without a space
            // stays whole, because npos + 1 wraps to 0. Lines of other kinds, such as "open",
            // "note" and "lost", are then dropped.
            const auto kind = line.substr(line.find(' ') + 1);
            if (kind.starts_with("in ") || kind.starts_with("out ")) {
                lines.push_back(kind);
            }
        }
        return lines;
    }

    // GoogleTest builds a new fixture for each test, so each has its own folder object. It
    // outlives the simulator, which is a local variable of the test body.
    CTemporaryFolder folder_;
};

// The full example load: its exact replies, its exact log, and the flash it leaves.
void RunExampleLoad(CTestStream& link) {
    // Each call names the number of reply bytes to wait for, five for "gl=1\r" and one for each
    // later step. The steps must come in this order, since the device answers a step that comes
    // too early with "?" or not at all.
    EXPECT_EQ(link.Exchange("gsetM", 5), "gl=1\r");
    EXPECT_EQ(link.Exchange("\rgufe=99\r", 1), "G");
    EXPECT_EQ(link.Exchange("GLDN", 1), "K");
    EXPECT_EQ(link.Exchange("EM", 1), "N");
    EXPECT_EQ(link.Exchange(kPacket, 1), "N");
    // "CC" ends the load and has no reply to wait for, so it is sent without an exchange. The
    // connection is closed straight after it, which means the simulator must still read these two
    // bytes from a closed peer.
    link.Send("CC");
    link.Close();
}

// The bytes of RunExampleLoad as the log writes them, one line for each command and each reply.
// The list ends with an "in" line because 43 43, "CC", is not answered. A change to the steps in
// RunExampleLoad needs the same change here.
const std::vector<std::string> kExampleConversation{"in 67 73 65 74 4D",
                                                    "out 67 6C 3D 31 0D",
                                                    "in 0D 67 75 66 65 3D 39 39 0D",
                                                    "out 47",
                                                    "in 47 4C 44 4E",
                                                    "out 4B",
                                                    "in 45 4D",
                                                    "out 4E",
                                                    "in 53 06 01 00 AA BB CC 75",
                                                    "out 4E",
                                                    "in 43 43"};

TEST_F(SimProgram, ExampleLoadOverTcp) {
    // Port 0 lets the system pick a free port, which the test then asks the process object for.
    // With --once the program ends by itself after this connection, so WaitExit needs no signal.
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--once", "--flash", Path("flash"), "--log", Path("log")});
    auto link = CTestStream::ConnectTcp(sim.Port("tcp"));
    RunExampleLoad(link);
    // An assertion that ends the test, because the log and the flash are worth reading only after
    // a regular exit.
    ASSERT_EQ(sim.WaitExit(10s), 0) << sim.Errors();

    EXPECT_EQ(Conversation(), kExampleConversation);
    EXPECT_NE(Text("log").find(" open tcp 127.0.0.1:"), std::string::npos);
    WriteText("image.s37", kImage);
    const CProcessResult run =
        RunSimulator({"verify", "--flash", Path("flash"), "--image", Path("image.s37")});
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitStatus, 0) << output;
}

TEST_F(SimProgram, ExampleLoadOverPtyAndTheLinkGoesWithTheSimulator) {
    CSimulatorProcess sim({"--pty", Path("ttyDID"), "--flash", Path("flash"), "--log", Path("log")});
    EXPECT_EQ(sim.Field("pty"), Path("ttyDID"));
    // is_symlink looks at the path itself and does not follow it, so this shows that the port is
    // offered through a link and not as a device node of that name.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("ttyDID")));
    {
        auto link = CTestStream::OpenSerial(Path("ttyDID"));
        RunExampleLoad(link);
    }
    // The flash appears once the simulator has read "CC" from the closed port.
    for (int i = 0; i < 300 && !std::filesystem::exists(Path("flash")); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(sim.Stop(), 0);
    // symlink_status does not follow the link. A plain exists() would also be false for a link
    // left behind that points to a vanished terminal, and the test would then pass wrongly.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("ttyDID"))));
    EXPECT_EQ(Conversation(), kExampleConversation);
    WriteText("image.s37", kImage);
    const CProcessResult run =
        RunSimulator({"verify", "--flash", Path("flash"), "--image", Path("image.s37")});
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitStatus, 0) << output;
}

TEST_F(SimProgram, EachConnectionStartsTheProtocolAgain) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0"});
    const auto port = sim.Port("tcp");
    {
        // This connection is dropped in the middle of the protocol, after the "G", so that any
        // state carried over would show in the next one.
        auto first = CTestStream::ConnectTcp(port);
        EXPECT_EQ(first.Exchange("gsetM\rgufe=99\r", 6), "gl=1\rG");
    }
    auto second = CTestStream::ConnectTcp(port);
    // The wait is cut to 300 ms because silence is the expected answer and the whole time is
    // spent. The next line then shows that the same connection still accepts the protocol from its
    // beginning.
    EXPECT_EQ(second.Exchange("GLDN", 1, 300ms), "") << "a fresh connection is outside the protocol";
    EXPECT_EQ(second.Exchange("gsetM\rgufe=99\rGLDN", 7), "gl=1\rGK");
}

// One message and the number of reply bytes to wait for. Where a fault shortens or swallows the
// reply, the count stays that of the bytes hoped for, and the receive ends by time-out instead.
struct SStep {
    std::string send;
    std::size_t replyLength;
};

const std::vector<SStep> kToLoading{{"gsetM", 5}, {"\rgufe=99\r", 1}, {"GLDN", 1}, {"EM", 1}};
// What the four steps of kToLoading answer without a fault: 5 + 1 + 1 + 1 = 8 bytes. The two
// constants must change together.
const std::string kLoadingReplies = "gl=1\rGKN";

// Takes the first list by value, so the shared kToLoading is copied and stays as it is.
std::vector<SStep> Then(std::vector<SStep> steps, const std::vector<SStep>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Builds a load packet with a single data byte. The count 4 stands for two address bytes, the data
// byte and the checksum. For address 0100 and value 11 the sum is 53+04+01+00+11 = 69, so the
// checksum is 97. When the sum is already a multiple of 256, the outer remainder turns 256 into 0.
std::string Packet(std::uint16_t address, std::uint8_t value) {
    std::string packet{'S', 4, static_cast<char>(address >> 8), static_cast<char>(address & 0xFF),
                       static_cast<char>(value)};
    unsigned sum = 0;
    for (const char byte : packet) {
        sum += static_cast<std::uint8_t>(byte);
    }
    return packet + static_cast<char>((256 - sum % 256) % 256);
}

// One row of the fault table: the options to start with, the steps to send and all replies joined
// into one string. closedAtEnd tells whether the simulator must have hung up afterwards, and
// atLeast is the shortest time the steps may take, zero where time does not matter.
struct SFaultFlagCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<SStep> steps;
    std::string replies;
    bool closedAtEnd = false;
    std::chrono::milliseconds atLeast{0};
};

// GoogleTest finds this overload by the argument's namespace and prints the row's name in
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const SFaultFlagCase& row, std::ostream* out) {
    *out << row.name;
}

class SimProgramFaults : public SimProgram, public testing::WithParamInterface<SFaultFlagCase> {};

// Each fault option reaches the device and changes exactly the answer it names.
TEST_P(SimProgramFaults, OverTcp) {
    const auto& row = GetParam();
    std::vector<std::string> arguments{"--tcp", "127.0.0.1:0"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    CSimulatorProcess sim(arguments);
    auto link = CTestStream::ConnectTcp(sim.Port("tcp"));

    // The clock starts after the connection is made, so that starting the program does not count
    // towards atLeast.
    const auto start = std::chrono::steady_clock::now();
    std::string replies;
    for (const auto& step : row.steps) {
        link.Send(step.send);
        // The window grows by atLeast, so a reply that is late on purpose still falls into its own
        // step. A silent step adds nothing to the string and costs the full window.
        replies += link.Receive(step.replyLength, 400ms + row.atLeast);
    }
    // Taken before PeerClosed, whose wait of up to 300 ms could otherwise hide a delay that was
    // too short.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(replies, row.replies);
    EXPECT_EQ(link.PeerClosed(300ms), row.closedAtEnd);
    EXPECT_GE(elapsed, row.atLeast);
}

const std::string kPacket1 = Packet(0x0100, 0x11);
const std::string kPacket2 = Packet(0x0101, 0x22);

// The expected replies follow the steps one by one. In RetryPacket, "NRN" means packet 1 is
// accepted, packet 2 is refused, and packet 2 sent again is accepted. A lower-case "g" or "n" is
// the wrong reply in place of "G" or "N", and the protocol goes on after the wrong "g". In
// ShortReply the step waits for 13 bytes but gets only the first six, "ife030". In ReplyDelay four
// replies of 100 ms each make up the 400 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimProgramFaults,
    testing::Values(
        SFaultFlagCase{"RetryPacket",
                       {"--fault-retry-packet", "2"},
                       Then(kToLoading, {{kPacket1, 1}, {kPacket2, 1}, {kPacket2, 1}}),
                       kLoadingReplies + "NRN"},
        SFaultFlagCase{"RetryPacketTimes",
                       {"--fault-retry-packet", "1", "--fault-retry-times", "2"},
                       Then(kToLoading, {{kPacket1, 1}, {kPacket1, 1}, {kPacket1, 1}}),
                       kLoadingReplies + "RRN"},
        SFaultFlagCase{"RetryProbability",
                       {"--fault-retry-probability", "1", "--seed", "9"},
                       Then(kToLoading, {{kPacket1, 1}}),
                       kLoadingReplies + "R"},
        // Unheard, "GLDN" leaves the loader waiting for it, so "EM" is out of order.
        SFaultFlagCase{"SilentStep", {"--fault-silent-step", "GLDN"}, kToLoading, "gl=1\rG?"},
        SFaultFlagCase{"SilentPacket",
                       {"--fault-silent-packet", "2"},
                       Then(kToLoading, {{kPacket1, 1}, {kPacket2, 1}}),
                       kLoadingReplies + "N"},
        SFaultFlagCase{"WrongReply", {"--fault-wrong-reply", "gufe"}, kToLoading, "gl=1\rgKN"},
        SFaultFlagCase{"WrongReplyPacket",
                       {"--fault-wrong-reply-packet", "1"},
                       Then(kToLoading, {{kPacket1, 1}}),
                       kLoadingReplies + "n"},
        SFaultFlagCase{"CloseAfterPacket",
                       {"--fault-close-after-packet", "1"},
                       Then(kToLoading, {{kPacket1, 1}}),
                       kLoadingReplies + "N",
                       true},
        // Acknowledgements come ahead, unasked, and the second packet is never read.
        SFaultFlagCase{"StopReading",
                       {"--fault-stop-reading", "1"},
                       Then(kToLoading, {{kPacket1, 1}, {kPacket2, 3}}),
                       kLoadingReplies + "NNNN"},
        SFaultFlagCase{
            "ShortReply", {"--fault-short-reply", "gife"}, {{"gsetM", 5}, {"gife\r", 13}}, "gl=1\rife030"},
        SFaultFlagCase{"LateReply",
                       {"--fault-late-reply", "400", "--fault-late-step", "EM"},
                       kToLoading,
                       kLoadingReplies,
                       false,
                       400ms},
        SFaultFlagCase{"LatePacket",
                       {"--fault-late-reply", "300", "--fault-late-packet", "1"},
                       Then(kToLoading, {{kPacket1, 1}}),
                       kLoadingReplies + "N",
                       false,
                       300ms},
        SFaultFlagCase{"ReplyDelay", {"--reply-delay", "100"}, kToLoading, kLoadingReplies, false, 400ms}),
    [](const testing::TestParamInfo<SFaultFlagCase>& row) { return std::string(row.param.name); });

// A terminal has no connection to close, so the fault must show as a hang-up on the open port. The
// same path must then lead to a port that answers from the start of the protocol, so the first
// link is released before the path is opened again.
TEST_F(SimProgram, CloseAfterPacketOnPtyHangsUpAndOffersAFreshPort) {
    CSimulatorProcess sim({"--pty", Path("ttyDID"), "--fault-close-after-packet", "1"});
    {
        auto link = CTestStream::OpenSerial(Path("ttyDID"));
        std::string replies;
        for (const auto& step : Then(kToLoading, {{kPacket1, 1}})) {
            replies += link.Exchange(step.send, step.replyLength);
        }
        EXPECT_EQ(replies, kLoadingReplies + "N");
        EXPECT_TRUE(link.PeerClosed(2s));
    }
    auto again = CTestStream::OpenSerial(Path("ttyDID"));
    EXPECT_EQ(again.Exchange("gsetM", 5), "gl=1\r");
}

// Both commands in one send. The full answer has 18 bytes: five for "gl=1\r" and thirteen for a
// version reply such as "ife030400 OK\r", which has two digits for each part of 3.4.0.
const std::string kVersionQuery = "gsetM"
                                  "gife\r";

// Runs the example load up to "CC" and sends it.
void LoadAndEnd(CTestStream& link) {
    std::string replies;
    for (const auto& step : Then(kToLoading, {{kPacket, 1}})) {
        replies += link.Exchange(step.send, step.replyLength);
    }
    EXPECT_EQ(replies, kLoadingReplies + "N");
    link.Send("CC");
}

// The parameter picks the transport: true is the pseudo-terminal, false is TCP.
class SimProgramRestart : public SimProgram, public testing::WithParamInterface<bool> {
protected:
    bool OverPty() const { return GetParam(); }
};

// What an updater that confirms its load sees: silence while the device restarts, then the loaded
// version, on the connection that carried the load.
TEST_P(SimProgramRestart, LosesWhatComesDuringTheBootThenReportsTheLoadedVersion) {
    std::vector<std::string> arguments{"--once",  "--boot-time",     "800", "--log", Path("log"),
                                       "--stats", Path("stats.json")};
    // The two transports also split the version cases: the terminal run names the loaded version,
    // while the TCP run leaves the option out and expects 3.4.0.
    if (OverPty()) {
        arguments.insert(arguments.end(), {"--pty", Path("ttyDID"), "--loaded-version", "3.5.1"});
    } else {
        arguments.insert(arguments.end(), {"--tcp", "127.0.0.1:0"});
    }
    const std::string loaded = OverPty() ? "3.5.1" : "3.4.0";
    const std::string versionReply = OverPty() ? "ife030501 OK\r" : "ife030400 OK\r";
    CSimulatorProcess sim(arguments);
    {
        auto link =
            OverPty() ? CTestStream::OpenSerial(Path("ttyDID")) : CTestStream::ConnectTcp(sim.Port("tcp"));
        EXPECT_EQ(link.Exchange("gsetM"
                                "gife\r",
                                18),
                  "gl=1\rife030300 OK\r")
            << "the old firmware runs";
        LoadAndEnd(link);
        // The time is taken right after "CC" is sent, so the boot is measured from the end of the
        // load and not from the end of the silent exchange below.
        const auto endSent = std::chrono::steady_clock::now();
        // These 300 ms must stay well within the 800 ms boot. The five bytes sent here are the
        // ones that the log, the statistics and the closing message must count as lost.
        EXPECT_EQ(link.Exchange("gsetM", 5, 300ms), "") << "the restarting device hears nothing";
        // Waits until 900 ms after the end of the load, 100 ms more than the boot takes. Asking
        // sooner would lose further bytes and change the count of five.
        std::this_thread::sleep_until(endSent + 800ms + 100ms);
        EXPECT_EQ(link.Exchange("gsetM", 5), "gl=1\r");
        EXPECT_EQ(link.Exchange("gife\r", 13), versionReply);
    }
    ASSERT_EQ(sim.WaitExit(10s), 0) << sim.Errors();

    const std::string log = Text("log");
    const auto restart = log.find(" note restart: boot 800 ms, firmware " + loaded + "\n");
    const auto lost = log.find(" lost 67 73 65 74 4D\n");
    const auto over = log.find(" note restart over: firmware " + loaded + " runs\n");
    ASSERT_NE(restart, std::string::npos) << log;
    ASSERT_NE(lost, std::string::npos) << log;
    ASSERT_NE(over, std::string::npos) << log;
    // The order of the positions proves the order of events: the restart begins, the bytes are
    // lost, and only then does the loaded firmware run.
    EXPECT_LT(restart, lost) << log;
    EXPECT_LT(lost, over) << log;

    const std::string stats = Text("stats.json");
    EXPECT_NE(stats.find("\"restart\": \"boot 800 ms, firmware " + loaded + "\""), std::string::npos)
        << stats;
    EXPECT_NE(stats.find("\"bytes_lost\": 5,"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"firmware_version\": \"" + loaded + "\""), std::string::npos) << stats;
    EXPECT_NE(
        sim.Errors().find("; restart: boot 800 ms, firmware " + loaded + "; 5 bytes lost while restarting"),
        std::string::npos)
        << sim.Errors();
}

INSTANTIATE_TEST_SUITE_P(Transports, SimProgramRestart, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "Pty" : "Tcp"; });

// The fault is the value given to --fault-restart. The two reply strings tell apart a fault that
// ends with the connection from one that stays in the device.
struct SRestartFlagCase {
    const char* name;
    std::string fault;
    std::string sameConnection; // the replies to the version query after the restart
    std::string nextConnection;
};

void PrintTo(const SRestartFlagCase& row, std::ostream* out) {
    *out << row.name;
}

class SimProgramRestartFaults : public SimProgram, public testing::WithParamInterface<SRestartFlagCase> {};

TEST_P(SimProgramRestartFaults, ChangeWhatTheFirmwareAnswers) {
    const auto& row = GetParam();
    // A boot time of 0 lets the query follow the load at once, so an empty answer comes from the
    // fault and not from a device that is still booting.
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--boot-time", "0", "--fault-restart", row.fault});
    {
        auto link = CTestStream::ConnectTcp(sim.Port("tcp"));
        LoadAndEnd(link);
        // For "never" and "garbage" fewer than 18 bytes come, so the exchange runs until its 400
        // ms are over and returns what it has.
        EXPECT_EQ(link.Exchange(kVersionQuery, 18, 400ms), row.sameConnection);
    }
    auto next = CTestStream::ConnectTcp(sim.Port("tcp"));
    EXPECT_EQ(next.Exchange(kVersionQuery, 18), row.nextConnection);
}

// "never" is silent and "garbage" is garbled on the old connection alone, and a new connection
// reports 3.4.0 in both cases. "old" keeps reporting 3.3.0 on both. The garbled reply is given
// with its length of 12 because it contains a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimProgramRestartFaults,
    testing::Values(SRestartFlagCase{"Never", "never", "", "gl=1\rife030400 OK\r"},
                    SRestartFlagCase{"Old", "old", "gl=1\rife030300 OK\r", "gl=1\rife030300 OK\r"},
                    SRestartFlagCase{"Garbage", "garbage",
                                     std::string("g\xEC\x80if\xE5\x80\xF8\x00\x9C\xFE\xC0", 12),
                                     "gl=1\rife030400 OK\r"}),
    [](const testing::TestParamInfo<SRestartFlagCase>& row) { return std::string(row.param.name); });

// The address of device K in a site's ready line: "tcp=A,B,C".
std::uint16_t SitePort(const CSimulatorProcess& sim, std::size_t device) {
    std::string addresses = sim.Field("tcp");
    for (std::size_t i = 0; i < device; ++i) {
        addresses.erase(0, addresses.find(',') + 1);
    }
    // The last address has no comma after it, so find gives npos, and erase would throw for a
    // position past the end. The minimum turns that into an erase of nothing.
    addresses.erase(std::min(addresses.find(','), addresses.size()));
    return static_cast<std::uint16_t>(std::stoi(addresses.substr(addresses.rfind(':') + 1)));
}

TEST_F(SimProgram, OldSpellingOfTheFirmwareVersionStillWorksAndSaysTheNewOne) {
    // --version applies to both devices, and the --device setting then replaces it for device 1,
    // which also gets the "old" fault. Device 1 therefore still reports 3.9.0 after a load.
    CSimulatorProcess sim({"--count", "2", "--tcp", "127.0.0.1:0", "--boot-time", "0", "--version", "3.2.1",
                           "--device", "1:version=3.9.0", "--device", "1:fault-restart=old"});
    auto first = CTestStream::ConnectTcp(SitePort(sim, 0));
    EXPECT_EQ(first.Exchange(kVersionQuery, 18), "gl=1\rife030201 OK\r");
    auto second = CTestStream::ConnectTcp(SitePort(sim, 1));
    EXPECT_EQ(second.Exchange(kVersionQuery, 18), "gl=1\rife030900 OK\r");
    LoadAndEnd(second);
    EXPECT_EQ(second.Exchange(kVersionQuery, 18), "gl=1\rife030900 OK\r") << "a fault of device 1 only";
    // The messages are compared after the program has stopped, when it can write no more of them.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_NE(sim.Errors().find("didfw-sim: --version 3.2.1 is now --firmware-version 3.2.1\n"),
              std::string::npos)
        << sim.Errors();
    EXPECT_NE(
        sim.Errors().find("didfw-sim: --device 1:version=3.9.0 is now --device 1:firmware-version=3.9.0\n"),
        std::string::npos)
        << sim.Errors();
}

TEST_F(SimProgram, ARangeOfDevicesTakesOneSettingTogether) {
    // The range includes both its ends, so devices 1 and 2 change while 0 and 3 keep 3.3.0 on
    // either side of it.
    CSimulatorProcess sim({"--count", "4", "--tcp", "127.0.0.1:0", "--device", "1-2:firmware-version=3.9.0"});
    const char* expected[] = {"gl=1\rife030300 OK\r", "gl=1\rife030900 OK\r", "gl=1\rife030900 OK\r",
                              "gl=1\rife030300 OK\r"};
    for (std::size_t device = 0; device < 4; ++device) {
        auto link = CTestStream::ConnectTcp(SitePort(sim, device));
        EXPECT_EQ(link.Exchange(kVersionQuery, 18), expected[device]) << "device " << device;
    }
}

// Without a value, --version asks for the program's own version, while the older spelling with a
// value sets that of the firmware. DIDFW_PROGRAM_VERSION must be a string literal, as it is joined
// to its neighbours when compiled.
TEST(SimProgramVersion, NamesTheSimulatorAlone) {
    const CProcessResult run = RunSimulator({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "didfw-sim " DIDFW_PROGRAM_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(SimProgram, BaudRateSpacesTheBytesAndCountsTheirWireTime) {
    CSimulatorProcess sim(
        {"--pty", Path("ttyDID"), "--baud", "9600", "--once", "--stats", Path("stats.json")});
    {
        auto link = CTestStream::OpenSerial(Path("ttyDID"));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link.Exchange("gsetM", 5), "gl=1\r");
        // Ten bytes of ten bits at 9600 baud cannot cross in less than 10.4 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
    }
    ASSERT_EQ(sim.WaitExit(10s), 0);
    const auto stats = Text("stats.json");
    // Five bytes in and five out are 100 bits, and 100 / 9600 s is 10416.7 µs, of which the whole
    // microseconds are expected.
    EXPECT_NE(stats.find("\"wire_time_us\": 10416"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"bytes_in\": 5"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\"baud\": 9600"), std::string::npos) << stats;
    // The exchange as the line saw it: at least the wire time, and not the seconds the test took around it.
    const std::string exchangeKey = "\"exchange_time_us\": ";
    const auto exchangeAt = stats.find(exchangeKey);
    ASSERT_NE(exchangeAt, std::string::npos) << stats;
    // stoul stops at the first character that is not a digit, so the rest of the statistics after
    // the number does no harm.
    const auto exchangeUs = std::stoul(stats.substr(exchangeAt + exchangeKey.size()));
    EXPECT_GE(exchangeUs, 10416U) << stats;
    EXPECT_LT(exchangeUs, 500000U) << stats;
}

TEST_F(SimProgram, BaudRateOnTcpSendsEachReplyWholeAfterItsWireTime) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--baud", "9600", "--baud-on-tcp"});
    auto link = CTestStream::ConnectTcp(sim.Port("tcp"));
    const auto start = std::chrono::steady_clock::now();
    link.Send("gsetM");
    // One receive takes the whole reply, as the updater's TCP read takes what one receive gives.
    EXPECT_EQ(link.ReceiveOnce(), "gl=1\r");
    // The reply alone would take only about 5.2 ms, so the limit of 10 ms also shows that the five
    // bytes of the request are counted.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10ms);
}

TEST_F(SimProgram, DiscoveryAnswersOnlyTheExactProbe) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--discovery", "--discovery-bind", "127.0.0.1",
                           "--discovery-port", "0", "--mac", "0A:1B:2C:3D:4E:5F"});
    const auto port = sim.Port("discovery");

    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sends one datagram and returns the answer, or an empty string when none comes within 500 ms.
    // The socket is not connected and would take a datagram from anyone, which is why the sender's
    // port is compared.
    const auto ask = [&](const std::string& datagram) {
        ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target);
        pollfd polled{socket, POLLIN, 0};
        std::string reply;
        if (::poll(&polled, 1, 500) == 1) {
            char buffer[64];
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const auto got =
                ::recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
            EXPECT_EQ(ntohs(sender.sin_port), port) << "the answer comes from the discovery port";
            // recvfrom gives -1 on failure, which would become a huge size when converted; the
            // maximum makes it an empty reply.
            reply.assign(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
        return reply;
    };
    // The datagrams begin with a zero byte, so each needs its length; without it the string would
    // be empty.
    EXPECT_EQ(ask(std::string("\x00\x01\x00\xF5", 4)), "") << "another type is no probe";
    EXPECT_EQ(ask(std::string("\x00\x01\x00\xF6\x00", 5)), "") << "a longer datagram is no probe";
    const auto reply = ask(std::string("\x00\x01\x00\xF6", 4));
    // Must end the test on a wrong size, because the lines below index into the reply and take its
    // last six bytes, 24 to 29, as the hardware address given with --mac.
    ASSERT_EQ(reply.size(), 30U);
    EXPECT_EQ(static_cast<std::uint8_t>(reply[3]), 0xF7);
    EXPECT_EQ(reply.substr(24), std::string("\x0A\x1B\x2C\x3D\x4E\x5F", 6));
    ::close(socket);
}

// The status separates the outcomes: 0 when the flash matches the image, 1 when a byte differs, 2
// when the image itself cannot be used.
struct SVerifyCase {
    const char* name;
    std::string image;
    int status;
    std::string says;
};

void PrintTo(const SVerifyCase& row, std::ostream* out) {
    *out << row.name;
}

class SimProgramVerify : public SimProgram, public testing::WithParamInterface<SVerifyCase> {};

// The flash holds AA BB CC at 0100 (the example load).
TEST_P(SimProgramVerify, ExitStatus) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--once", "--flash", Path("flash")});
    auto link = CTestStream::ConnectTcp(sim.Port("tcp"));
    RunExampleLoad(link);
    ASSERT_EQ(sim.WaitExit(10s), 0);

    WriteText("image", GetParam().image);
    const CProcessResult run = RunSimulator({"verify", "--flash", Path("flash"), "--image", Path("image")});
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitStatus, GetParam().status);
    EXPECT_NE(output.find(GetParam().says), std::string::npos) << output;
}

// Only addresses that the image names are compared, hence "3 bytes checked" in both formats.
// Address 0200 was never loaded and reads as FF, so an image with 00 there differs. The last row
// ends in C8 where the right checksum is C7.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimProgramVerify,
    testing::Values(SVerifyCase{"SameImage", kImage, 0, "3 bytes checked"},
                    SVerifyCase{"SameBytesAsTiTxt", "@0100\nAA BB CC\nq\n", 0, "3 bytes checked"},
                    SVerifyCase{"OneByteDiffers", "@0100\nAA BB CD\nq\n", 1,
                                "address 0102 (image line 2): image CD"},
                    SVerifyCase{"ByteNeverWritten", "@0200\n00\nq\n", 1, "image 00, flash FF"},
                    SVerifyCase{"MalformedImage", "S1060100AABBCCC8\n", 2, "checksum is wrong"}),
    [](const testing::TestParamInfo<SVerifyCase>& row) { return std::string(row.param.name); });

TEST_F(SimProgram, RefusesToReplaceAFileWithItsPtyLink) {
    WriteText("precious", "keep me");
    const CProcessResult run = RunSimulator({"--pty", Path("precious")});
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(output.find("exists and is not a symbolic link"), std::string::npos) << output;
    // The refusal alone is not enough: the file must also still have its content, so a check made
    // after removing it would fail here.
    EXPECT_EQ(Text("precious"), "keep me");
}

struct SBadOptionCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string says;
};

void PrintTo(const SBadOptionCase& row, std::ostream* out) {
    *out << row.name;
}

// Needs no temporary folder, because these runs must be refused before they write anything.
class SimProgramOptions : public testing::TestWithParam<SBadOptionCase> {};

TEST_P(SimProgramOptions, AreRefusedWithTheReason) {
    const CProcessResult run = RunSimulator(GetParam().arguments);
    // Both streams are joined, so a row holds only the words of the reason and not where they are
    // printed.
    const std::string output = run.out + run.err;
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(output.find(GetParam().says), std::string::npos) << output;
}

// Each text is a part of the message that tells this refusal from others. "gsetm" differs from a
// real step only in case. The reply to "GLDN" is a single byte and cannot be cut shorter. Devices
// count from 0, so with --count 2 the number 2 is already outside. Three devices from port 65534
// would need 65534, 65535 and 65536, one more than there is.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimProgramOptions,
    testing::Values(
        SBadOptionCase{"TcpWithoutPort", {"--tcp", "127.0.0.1"}, "is not an IPv4 address and a port"},
        SBadOptionCase{"VersionFieldTooLarge", {"--firmware-version", "3.300.0"}, "each 0 to 255"},
        SBadOptionCase{"LoadedVersionWithFourFields", {"--loaded-version", "3.4.0.1"}, "each 0 to 255"},
        SBadOptionCase{
            "OldVersionSpellingChecksToo", {"--version", "3.4"}, "--version: give MAJOR.MINOR.BUILD"},
        SBadOptionCase{"UnknownOption", {"--frimware-version", "3.4.0"}, "--frimware-version"},
        SBadOptionCase{"BootTimeNegative", {"--boot-time", "-1"}, "--boot-time"},
        SBadOptionCase{"UnknownRestartFault", {"--fault-restart", "sometimes"}, "{never,old,garbage}"},
        SBadOptionCase{"MacTooShort", {"--mac", "00:20:4a:00:00"}, "six hex bytes"},
        SBadOptionCase{"UnknownStep", {"--fault-silent-step", "gsetm"}, "--fault-silent-step"},
        SBadOptionCase{"LateWithoutTarget", {"--fault-late-reply", "100"}, "--fault-late-step"},
        SBadOptionCase{"ShortOneByteReply", {"--fault-short-reply", "GLDN"}, "--fault-short-reply"},
        SBadOptionCase{"CloseBeforeEndOfNoImage",
                       {"--fault-close-before-end", "/nonexistent/image.s37"},
                       "cannot read /nonexistent/image.s37"},
        SBadOptionCase{
            "ProbabilityAboveOne", {"--fault-retry-probability", "1.5"}, "--fault-retry-probability"},
        SBadOptionCase{"DeviceBeyondTheSite",
                       {"--count", "2", "--tcp", "127.0.0.1:0", "--device", "2:firmware-version=3.9.0"},
                       "K from 0 to 1"},
        SBadOptionCase{"DeviceRangeBeyondTheSite",
                       {"--count", "2", "--tcp", "127.0.0.1:0", "--device", "0-2:firmware-version=3.9.0"},
                       "K from 0 to 1 (or K-L:OPTION=VALUE for the devices K to L)"},
        SBadOptionCase{"DeviceRangeBackwards",
                       {"--count", "3", "--tcp", "127.0.0.1:0", "--device", "2-1:firmware-version=3.9.0"},
                       "not '2-1:firmware-version=3.9.0'"},
        SBadOptionCase{"DeviceSettingOfTheWholeSite",
                       {"--count", "2", "--tcp", "127.0.0.1:0", "--device", "1:once"},
                       "--once is an option of the whole simulator"},
        SBadOptionCase{"DeviceSettingItself",
                       {"--count", "2", "--tcp", "127.0.0.1:0", "--device", "0:firmware-version=3.300.0"},
                       "each 0 to 255"},
        SBadOptionCase{"DeviceVersionWithoutValue",
                       {"--count", "2", "--tcp", "127.0.0.1:0", "--device", "0:version"},
                       "a device's version is K:firmware-version=X.Y.Z"},
        SBadOptionCase{
            "SitePortsPastTheEnd", {"--count", "3", "--tcp", "127.0.0.1:65534"}, "run past 65535"}),
    [](const testing::TestParamInfo<SBadOptionCase>& row) { return std::string(row.param.name); });

} // namespace
