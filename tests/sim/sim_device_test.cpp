/*
 * Drives the simulated device directly, byte by byte, and checks what it answers, stores and
 * counts, with no link and no real waiting, since each byte is handed over with an arrival time
 * that the test picks. Byte strings go through Feed, which collects the device's events, and
 * RepliesOf turns those into one string that a test can compare with a literal. The device keeps
 * its state between calls, so a test first sends the commands that lead to the state it wants. The
 * tests move from the plain protocol to injected faults and then to the restart that follows "CC".
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The commands of a load sequence up to a state, as the updater sends them.
const std::string kModeSwitch = "gsetM";
// The leading "\r" belongs to the command, which makes it nine bytes long; the byte count in the
// example load relies on that.
const std::string kStartLoader = "\rgufe=99\r";
// Each of these strings extends the one before, so they must stay in this order: strings at
// namespace scope are initialised from top to bottom, and one used too early would still be empty.
// A device without faults answers the whole of kToLoading with "gl=1\rGKN", eight characters, so
// the replies to packets start at index 8 in the literals below.
const std::string kToLoaderStarted = kModeSwitch + kStartLoader;
const std::string kToLoaderOpen = kToLoaderStarted + "GLDN";
const std::string kToLoading = kToLoaderOpen + "EM";

// The device's clock in these tests; a load's "CC" arrives at kLoadEnds.
const SimTime kStart{};
// Later than kStart, so that the packets of a load can be stamped shortly before its "CC".
const SimTime kLoadEnds = kStart + 1s;

// Builds a packet as the device expects it: 'S', a length, the address with its high byte first,
// the data and a checksum. The length counts what follows it, so it is the data plus 3 for two
// address bytes and the checksum. The device takes lengths from 3 to 30, which means 0 to 27 data
// bytes; this function doesn't check that.
std::string Packet(std::uint16_t address, const std::string& data) {
    std::string packet{'S', static_cast<char>(data.size() + 3), static_cast<char>(address >> 8),
                       static_cast<char>(address & 0xFF)};
    packet += data;
    unsigned sum = 0;
    for (const char byte : packet) {
        sum += static_cast<std::uint8_t>(byte);
    }
    // The checksum brings the sum of all bytes, 'S' included, to a multiple of 256. For AA BB CC
    // at 0100 the sum is 651, 651 % 256 is 139, and 256 - 139 gives 117, or 0x75. The outer % 256
    // turns 256 into 0 when the sum is already a multiple.
    packet += static_cast<char>((256 - sum % 256) % 256);
    return packet;
}

// Feeds bytes that all arrive at one time to the device and keeps every event.
std::vector<SSimEvent> Feed(CSimDevice& device, const std::string& bytes, SimTime arrived = kStart) {
    std::vector<SSimEvent> all;
    for (const char byte : bytes) {
        // One byte may yield no event, as the first 'C' of "CC" does, so the number of events is
        // not the number of bytes. Their order is kept, because tests look at the last one.
        for (auto& event : device.Receive(static_cast<std::uint8_t>(byte), arrived)) {
            all.push_back(std::move(event));
        }
    }
    return all;
}

// What the device answered to these bytes, all replies run together; "-" marks units left unanswered (one
// mark for a run of them, as a peer sees no difference).
std::string RepliesOf(const std::vector<SSimEvent>& events) {
    std::string text;
    for (const auto& event : events) {
        if (event.replies) {
            text.append(event.reply.begin(), event.reply.end());
        } else if (!text.ends_with('-')) {
            // Consecutive unanswered events share one mark: "ggsegsetM" in application mode gives
            // "-gl=1\r", however many events the noise before the command causes.
            text += '-';
        }
    }
    return text;
}

// Keeps the reply text and drops the rest of the events. A test that needs lateness, closing, loss
// or restart flags calls Feed and looks at the events itself.
std::string Replies(CSimDevice& device, const std::string& bytes, SimTime arrived = kStart) {
    return RepliesOf(Feed(device, bytes, arrived));
}

// Starts the first connection too, so the device is ready for "gsetM". Tests that need another
// firmware construct the device themselves and must then call BeginConnection before they feed it.
CSimDevice MakeDevice(const SFaultSettings& faults = {}) {
    CSimDevice device(SSimFirmware{}, faults);
    device.BeginConnection();
    return device;
}

TEST(SimDevice, AnswersTheExampleLoadAndKeepsItsData) {
    auto device = MakeDevice();
    // The explicit length is needed because the packet contains a zero byte, at which a plain
    // literal would end. The bytes are written out rather than built with Packet, so this test
    // also holds if Packet and the device were to share a mistake.
    const std::string packet("\x53\x06\x01\x00\xAA\xBB\xCC\x75", 8);
    EXPECT_EQ(Replies(device, kModeSwitch), "gl=1\r");
    EXPECT_EQ(Replies(device, kStartLoader), "G");
    EXPECT_EQ(Replies(device, "GLDN"), "K");
    EXPECT_EQ(Replies(device, "EM"), "N");
    EXPECT_EQ(Replies(device, packet), "N");
    const auto end = Feed(device, "CC");
    // Two bytes, one event, and no reply: the end of a load shows in loadDone and in the state,
    // not in an answer.
    ASSERT_EQ(end.size(), 1U);
    EXPECT_FALSE(end[0].replies);
    EXPECT_TRUE(end[0].loadDone);
    EXPECT_EQ(device.State(), ESimState::Restarting);
    EXPECT_EQ(device.Memory().At(0x0100), 0xAA);
    EXPECT_EQ(device.Memory().At(0x0102), 0xCC);
    // The byte after the packet's three still reads 0xFF, the erased value, so nothing was written
    // beyond the data.
    EXPECT_EQ(device.Memory().At(0x0103), 0xFF);
    // In order: "gsetM", the loader start, "GLDN", "EM", the packet and "CC", 30 bytes in all. The
    // 9 bytes out have no sixth term, since "CC" is not answered.
    EXPECT_EQ(device.Counts().bytesIn, 5U + 9 + 4 + 2 + 8 + 2);
    EXPECT_EQ(device.Counts().bytesOut, 5U + 1 + 1 + 1 + 1);
}

TEST(SimDevice, VersionReplyCarriesTheVersionAtCharactersThreeToEight) {
    CSimDevice device(SSimFirmware{.running = {0x0A, 0x0B, 0xFF}}, {});
    device.BeginConnection();
    // substr(5) removes "gl=1\r", the answer to the mode switch. What remains is "ife", six hex
    // digits, " OK" and "\r", 3 + 6 + 3 + 1 = 13 characters.
    const std::string reply = Replies(device, kModeSwitch + "gife\r").substr(5);
    ASSERT_EQ(reply.size(), 13U);
    EXPECT_EQ(reply.substr(3, 6), "0A0BFF");
}

TEST(SimDevice, PacketWritesWrapAtSixtyFourKilobytes) {
    auto device = MakeDevice();
    // The first 'N' answers "EM" and the second the packet. The third data byte would land at
    // 0x10000, which becomes address 0x0000.
    EXPECT_EQ(Replies(device, kToLoading + Packet(0xFFFE, "\x01\x02\x03")), "gl=1\rGKNN");
    EXPECT_EQ(device.Memory().At(0xFFFE), 0x01);
    EXPECT_EQ(device.Memory().At(0xFFFF), 0x02);
    EXPECT_EQ(device.Memory().At(0x0000), 0x03);
}

TEST(SimDevice, EraseClearsWhatEarlierPacketsWrote) {
    auto device = MakeDevice();
    Feed(device, kToLoading + Packet(0x1000, "\x11"));
    // Makes sure that the byte was there before the second "EM"; otherwise the 0xFF below would
    // prove nothing.
    ASSERT_EQ(device.Memory().At(0x1000), 0x11);
    EXPECT_EQ(Replies(device, "EM"), "N");
    EXPECT_EQ(device.Memory().At(0x1000), 0xFF);
}

TEST(SimDevice, NewConnectionStartsTheProtocolAgainButKeepsTheMemory) {
    auto device = MakeDevice();
    Feed(device, kToLoading + Packet(0x2000, "\x22"));
    device.BeginConnection();
    EXPECT_EQ(device.State(), ESimState::Application);
    EXPECT_EQ(device.Memory().At(0x2000), 0x22);
    EXPECT_EQ(Replies(device, "GLDN"), "-") << "outside the protocol the device ignores loader commands";
}

// One input given to a device in a chosen state. In the expected replies "?" is a refusal, while
// "-" means that the device stayed silent.
struct SStrictCase {
    const char* name;
    std::string before; // brings the device into the state under test
    std::string input;
    std::string replies;
};

// GoogleTest finds this overload by the argument's type and names the row in its messages instead
// of dumping the bytes of the struct.
void PrintTo(const SStrictCase& row, std::ostream* out) {
    *out << row.name;
}

class SimDeviceStrict : public testing::TestWithParam<SStrictCase> {};

TEST_P(SimDeviceStrict, Answers) {
    const auto& row = GetParam();
    auto device = MakeDevice();
    // The replies to the preparation are dropped, so a row's expected text covers its input alone.
    Feed(device, row.before);
    EXPECT_EQ(Replies(device, row.input), row.replies);
}

// Outside the protocol unknown input is met with silence, inside it with "?". "GLEM" yields two:
// the 'E' breaks off "GL", then starts an "EM" that is itself refused before loader access. Length
// 0x02 is below the minimum of 3 and 0x1F is one above 30, and both are refused at the length
// byte, with no data sent. In the row with the wrong checksum the bytes before it add up to 326,
// so 0xBA would be right and 0xBB is one too high.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDeviceStrict,
    testing::Values(SStrictCase{"ApplicationIgnoresEverythingButModeSwitch", "", "GLDN\rgufe=99\rEMxy", "-"},
                    SStrictCase{"ApplicationFindsModeSwitchAfterNoise", "", "ggsegsetM", "-gl=1\r"},
                    SStrictCase{"ModeSwitchAnsweredAgainInProtocolMode", kModeSwitch, kModeSwitch, "gl=1\r"},
                    SStrictCase{"LoaderAccessBeforeLoaderStart", kModeSwitch, "GLDN", "?"},
                    SStrictCase{"EraseBeforeLoaderAccess", kToLoaderStarted, "EM", "?"},
                    SStrictCase{"PacketBeforeErase", kToLoaderOpen, Packet(0x0100, "\xAA"), "?"},
                    SStrictCase{"PacketInProtocolMode", kModeSwitch, Packet(0x0100, ""), "?"},
                    SStrictCase{"EndOfLoadBeforeErase", kToLoaderOpen, "CC", "?"},
                    SStrictCase{"SecondLoaderAccess", kToLoaderOpen, "GLDN", "?"},
                    SStrictCase{"VersionQueryInLoader", kToLoaderStarted, "gife\r", "?"},
                    SStrictCase{"UnknownByteInLoader", kToLoading, "x", "?"},
                    SStrictCase{"CommandBrokenOffRestartsAtTheOffendingByte", kToLoaderStarted, "GLEM", "??"},
                    SStrictCase{"LengthByteTooShort", kToLoading, std::string("S\x02", 2), "?"},
                    SStrictCase{"LengthByteTooLong", kToLoading, std::string("S\x1F", 2), "?"},
                    SStrictCase{"LongestPacketAccepted", kToLoading, Packet(0, std::string(27, '\x5A')), "N"},
                    SStrictCase{"EmptyPacketAccepted", kToLoading, Packet(0xF000, ""), "N"},
                    SStrictCase{"WrongChecksumAskedAgain", kToLoading, std::string("S\x03\xF0\x00\xBB", 5),
                                "R"},
                    SStrictCase{"EraseAgainWhileLoading", kToLoading, "EM", "N"}),
    [](const testing::TestParamInfo<SStrictCase>& row) { return std::string(row.param.name); });

TEST(SimDevice, PacketWithWrongChecksumIsNotWritten) {
    auto device = MakeDevice();
    std::string packet = Packet(0x3000, "\x33");
    // Off by one is enough: for this packet the checksum is 0x46 and becomes 0x47.
    packet.back() = static_cast<char>(packet.back() + 1);
    EXPECT_EQ(Replies(device, kToLoading + packet), "gl=1\rGKNR");
    EXPECT_EQ(device.Memory().At(0x3000), 0xFF);
}

// A device with faults and the whole input it gets from the start of a connection, so the input
// must include the commands that lead to the fault. The last three fields describe the last event
// alone; a row that uses them must end its input at the reply concerned.
struct SFaultCase {
    const char* name;
    SFaultSettings faults;
    std::string input;
    std::string replies;
    std::int64_t lateMs = 0; // expected on the last event
    bool closeAfterLast = false;
    bool stopReadingAfterLast = false;
};

// Lets a row set its fault fields in place. The parameter is a plain function pointer, so lambdas
// passed here can't capture anything; a named function works as well.
SFaultSettings Faults(void (*set)(SFaultSettings&)) {
    SFaultSettings faults;
    set(faults);
    return faults;
}

// Each packet has one data byte and is six bytes long, so substr(0, 12) in the rows below means
// the first two packets.
const std::string kThreePackets = Packet(0x0100, "\x01") + Packet(0x0101, "\x02") + Packet(0x0102, "\x03");

// A record of 30 bytes at 0100 reaches the device as two packets: 27 bytes at 0100, 3 at 011B.
const std::string kLongRecord = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
// The second packet starts where the first ends: 0x0100 + 27 is 0x011B. It carries the last three
// characters, "123".
const std::string kLongRecordPackets =
    Packet(0x0100, kLongRecord.substr(0, 27)) + Packet(0x011B, kLongRecord.substr(27));

// Gives the device the record as a whole, address and 30 bytes, although it arrives in two
// packets. The rows that use this check that the device closes once both parts are in, but not
// after the first part, nor when the last bytes arrive at another address.
void CloseBeforeTheLongRecordEnds(SFaultSettings& faults) {
    faults.closeBeforeEnd = SRecordContent{0x0100, {kLongRecord.begin(), kLongRecord.end()}};
}

void PrintTo(const SFaultCase& row, std::ostream* out) {
    *out << row.name;
}

class SimDeviceFaults : public testing::TestWithParam<SFaultCase> {};

TEST_P(SimDeviceFaults, Answers) {
    const auto& row = GetParam();
    auto device = MakeDevice(row.faults);
    const auto events = Feed(device, row.input);
    EXPECT_EQ(RepliesOf(events), row.replies);
    // Stops the test here if there are no events, as back() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().lateMs, row.lateMs);
    EXPECT_EQ(events.back().closeAfter, row.closeAfterLast);
    EXPECT_EQ(events.back().stopReading, row.stopReadingAfterLast);
}

// A step kept silent is not carried out: after a silent loader start the device is still in
// protocol mode, so the "GLDN" that follows gets "?". Wrong and short replies alter the answer's
// bytes, while lateness, closing and the end of reading leave the text as it would be and show in
// the last event's fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimDeviceFaults,
    testing::Values(
        SFaultCase{"RetrySecondPacketOnce", Faults([](auto& f) { f.retryPacket = 2; }),
                   kToLoading + kThreePackets, "gl=1\rGKNNRN"},
        SFaultCase{"RetrySecondPacketTwice", Faults([](auto& f) {
                       f.retryPacket = 2;
                       // The test doesn't send the second packet again as an updater would; the
                       // next packet simply gets the second 'R', hence "NRR" where a single retry
                       // gives "NRN".
                       f.retryTimes = 2;
                   }),
                   kToLoading + kThreePackets, "gl=1\rGKNNRR"},
        SFaultCase{"RetryEveryPacket", Faults([](auto& f) { f.retryProbability = 1.0; }),
                   kToLoading + kThreePackets, "gl=1\rGKNRRR"},
        SFaultCase{"SilentAtLoaderStart", Faults([](auto& f) { f.silentStep = ESimStep::gufe; }),
                   kModeSwitch + kStartLoader + "GLDN", "gl=1\r-?"},
        SFaultCase{"SilentAtModeSwitch", Faults([](auto& f) { f.silentStep = ESimStep::gsetM; }), kModeSwitch,
                   "-"},
        SFaultCase{"SilentAtThirdPacket", Faults([](auto& f) { f.silentPacket = 3; }),
                   kToLoading + kThreePackets, "gl=1\rGKNNN-"},
        SFaultCase{"WrongGoAhead", Faults([](auto& f) { f.wrongReplyStep = ESimStep::gufe; }),
                   kToLoaderStarted, "gl=1\rg"},
        SFaultCase{"WrongAccessReply", Faults([](auto& f) { f.wrongReplyStep = ESimStep::GLDN; }),
                   kToLoaderOpen, "gl=1\rGk"},
        SFaultCase{"WrongEraseReply", Faults([](auto& f) { f.wrongReplyStep = ESimStep::EM; }), kToLoading,
                   "gl=1\rGKn"},
        SFaultCase{"WrongVersionDigits", Faults([](auto& f) { f.wrongReplyStep = ESimStep::gife; }),
                   kModeSwitch + "gife\r", "gl=1\rifezzzzzz OK\r"},
        SFaultCase{"WrongPacketReply", Faults([](auto& f) { f.wrongReplyPacket = 1; }),
                   kToLoading + Packet(0, "\x01"), "gl=1\rGKNn"},
        SFaultCase{"ShortModeSwitchReply", Faults([](auto& f) { f.shortReplyStep = ESimStep::gsetM; }),
                   kModeSwitch, "gl"},
        SFaultCase{"ShortVersionReply", Faults([](auto& f) { f.shortReplyStep = ESimStep::gife; }),
                   kModeSwitch + "gife\r", "gl=1\rife030"},
        SFaultCase{"LateAccessReply", Faults([](auto& f) {
                       f.lateReplyMs = 250;
                       // The input ends with "GLDN", so the delayed reply is the last event, where
                       // the 250 ms are checked.
                       f.lateStep = ESimStep::GLDN;
                   }),
                   kToLoaderOpen, "gl=1\rGK", 250},
        SFaultCase{"LatePacketReply", Faults([](auto& f) {
                       f.lateReplyMs = 300;
                       f.latePacket = 2;
                   }),
                   kToLoading + kThreePackets.substr(0, 12), "gl=1\rGKNNN", 300},
        SFaultCase{"CloseAfterSecondPacket", Faults([](auto& f) { f.closeAfterPacket = 2; }),
                   kToLoading + kThreePackets.substr(0, 12), "gl=1\rGKNNN", 0, true},
        SFaultCase{"CloseBeforeEndOnceTheLastRecordIsIn", Faults(CloseBeforeTheLongRecordEnds),
                   kToLoading + kLongRecordPackets, "gl=1\rGKNNN", 0, true},
        SFaultCase{"CloseBeforeEndNotWhileTheLastRecordIsIncomplete", Faults(CloseBeforeTheLongRecordEnds),
                   kToLoading + Packet(0x0100, kLongRecord.substr(0, 27)), "gl=1\rGKNN", 0, false},
        SFaultCase{"CloseBeforeEndNotForTheSameBytesElsewhere", Faults(CloseBeforeTheLongRecordEnds),
                   kToLoading + Packet(0x021B, kLongRecord.substr(27)), "gl=1\rGKNN", 0, false},
        SFaultCase{"StopReadingAfterFirstPacket", Faults([](auto& f) { f.stopReadingAfterPacket = 1; }),
                   kToLoading + Packet(0, "\x01"), "gl=1\rGKNN", 0, false, true}),
    [](const testing::TestParamInfo<SFaultCase>& row) { return std::string(row.param.name); });

TEST(SimDevice, SilentStepLeavesTheStateWhereItWas) {
    SFaultSettings faults;
    faults.silentStep = ESimStep::EM;
    auto device = MakeDevice(faults);
    Feed(device, kToLoaderOpen);
    Feed(device, "EM");
    // The device has seen "EM" but neither erased nor moved on, so an updater that repeats the
    // command finds it in the same state.
    EXPECT_EQ(device.State(), ESimState::LoaderOpen);
}

// The retries that a probability gives, as a string of 'R' and 'N', for 40 packets.
std::string RetryPattern(std::uint64_t seed, double probability) {
    SFaultSettings faults;
    faults.seed = seed;
    faults.retryProbability = probability;
    auto device = MakeDevice(faults);
    // Sent apart from the packets, so that the replies to the load's start stay out of the
    // pattern.
    Feed(device, kToLoading);
    std::string pattern;
    for (int i = 0; i < 40; ++i) {
        // One packet gives one letter. A packet answered with 'R' is not repeated; the next
        // address follows whatever the answer was.
        pattern += Replies(device, Packet(static_cast<std::uint16_t>(i), "\x01"));
    }
    return pattern;
}

TEST(SimDevice, RetryProbabilityIsReproducibleFromTheSeed) {
    const std::string first = RetryPattern(7, 0.5);
    EXPECT_EQ(first, RetryPattern(7, 0.5));
    EXPECT_NE(first, RetryPattern(8, 0.5));
    // A pattern of one letter alone would also be equal on both runs without showing that the
    // probability has an effect, so both letters must occur.
    EXPECT_NE(first.find('R'), std::string::npos);
    EXPECT_NE(first.find('N'), std::string::npos);
    EXPECT_EQ(RetryPattern(7, 0.0), std::string(40, 'N'));
}

TEST(SimDevice, EveryConnectionDrawsTheSameFaults) {
    SFaultSettings faults;
    faults.seed = 3;
    faults.retryProbability = 0.5;
    faults.retryPacket = 2;
    CSimDevice device(SSimFirmware{}, faults);
    std::string first;
    std::string second;
    // Runs the same load twice on one device. Both the random draws and the packet numbering must
    // start afresh in BeginConnection, or the second pattern would differ from the first.
    for (std::string* pattern : {&first, &second}) {
        device.BeginConnection();
        *pattern = Replies(device, kToLoading + kThreePackets + kThreePackets);
    }
    EXPECT_EQ(first, second);
    // Indexes 0 to 7 hold "gl=1\rGKN" and 8 the reply to the first packet, so 9 is the reply to
    // the second.
    EXPECT_EQ(first.substr(9, 1), "R") << "packet 2 always asks again";
}

// A load of one packet, ended by "CC" at kLoadEnds.
void Load(CSimDevice& device) {
    // ASSERT macros need a function that returns void, and a failure leaves this helper only: the
    // calling test goes on after it.
    ASSERT_EQ(Replies(device, kToLoading + Packet(0x0100, "\x01"), kLoadEnds - 10ms), "gl=1\rGKNN");
    const auto end = Feed(device, "CC", kLoadEnds);
    ASSERT_EQ(end.size(), 1U);
    // The restart starts with the "CC" event, so the times in the tests below are counted from
    // kLoadEnds.
    ASSERT_TRUE(end[0].restart);
}

const std::string kVersionQuery = kModeSwitch + "gife\r";

TEST(SimDeviceRestart, BytesOfTheBootAreLostThenTheLoadedFirmwareAnswers) {
    auto device = MakeDevice();
    Load(device);
    // The default firmware takes 500 ms to boot.
    EXPECT_EQ(device.RestartEnds(), kLoadEnds + 500ms);

    const auto duringBoot = Feed(device, kVersionQuery + "gset", kLoadEnds + 499ms);
    EXPECT_EQ(RepliesOf(duringBoot), "-");
    EXPECT_TRUE(
        std::all_of(duringBoot.begin(), duringBoot.end(), [](const auto& event) { return event.lost; }));
    // All of it is lost: 5 bytes of "gsetM", 5 of "gife\r" and 4 of "gset".
    EXPECT_EQ(device.Counts().bytesLost, 14U);
    EXPECT_EQ(device.State(), ESimState::Restarting);

    // The first half of a command lost in the boot does not join the half that is heard.
    EXPECT_EQ(Replies(device, "M", kLoadEnds + 500ms), "-");
    // No call to Advance was needed: a byte that arrives exactly at the end of the boot is already
    // heard, and it takes the device out of the restart. Were "gset" remembered, this 'M' would
    // have completed the mode switch.
    EXPECT_EQ(device.State(), ESimState::Application);
    EXPECT_EQ(Replies(device, "gife\r", kLoadEnds + 501ms), "-") << "the firmware needs \"gsetM\" first";
    EXPECT_EQ(Replies(device, kVersionQuery, kLoadEnds + 501ms), "gl=1\rife030400 OK\r");

    // The loaded firmware carries the loader too: a second load goes as the first did.
    EXPECT_EQ(Replies(device, kStartLoader + "GLDNEM", kLoadEnds + 502ms), "GKN");
}

TEST(SimDeviceRestart, EndsOnceWhenTimeAloneHasPassed) {
    auto device = MakeDevice();
    Load(device);
    EXPECT_FALSE(device.Advance(kLoadEnds + 499ms));
    // Advance reports the end of the restart once, at the first call whose time has reached it.
    // The limit itself counts: 499 ms is too early and 500 ms is enough.
    EXPECT_TRUE(device.Advance(kLoadEnds + 500ms));
    EXPECT_FALSE(device.Advance(kLoadEnds + 600ms));
    EXPECT_EQ(device.RestartEnds(), std::nullopt);
    EXPECT_EQ(Replies(device, kModeSwitch, kLoadEnds + 600ms), "gl=1\r");
}

TEST(SimDeviceRestart, WithoutBootTimeTheLoadedFirmwareAnswersAtOnce) {
    // The running and the loaded version differ, so the reply tells which of them answers: 4.1.2
    // reads as "040102".
    CSimDevice device(SSimFirmware{.running = {3, 3, 0}, .loaded = {4, 1, 2}, .bootTime = 0ms}, {});
    device.BeginConnection();
    Load(device);
    EXPECT_EQ(Replies(device, kVersionQuery, kLoadEnds), "gl=1\rife040102 OK\r");
}

TEST(SimDeviceRestart, GoesOnAcrossANewConnection) {
    auto device = MakeDevice();
    Load(device);
    device.BeginConnection();
    EXPECT_EQ(device.State(), ESimState::Restarting) << "the processor does not care about the link";
    EXPECT_EQ(Replies(device, kModeSwitch, kLoadEnds + 200ms), "-");
    // The new connection neither shortens nor extends the boot, which still ends 500 ms after
    // "CC".
    EXPECT_EQ(Replies(device, kVersionQuery, kLoadEnds + 500ms), "gl=1\rife030400 OK\r");
}

// A restart fault and the version replies expected on two connections after the same load; nullopt
// stands for a normal restart.
struct SRestartCase {
    const char* name;
    std::optional<ERestartFault> fault;
    std::string sameConnection; // the replies to the version query after the boot, on the load's connection
    std::string nextConnection;
};

void PrintTo(const SRestartCase& row, std::ostream* out) {
    *out << row.name;
}

class SimDeviceRestartFaults : public testing::TestWithParam<SRestartCase> {};

TEST_P(SimDeviceRestartFaults, AnswerTheVersionQuery) {
    const auto& row = GetParam();
    SFaultSettings faults;
    faults.restart = row.fault;
    auto device = MakeDevice(faults);
    Load(device);
    // An hour is far beyond the boot time, so a missing or odd answer comes from the fault and not
    // from a boot still going on.
    EXPECT_EQ(Replies(device, kVersionQuery, kLoadEnds + 1h), row.sameConnection);
    device.BeginConnection();
    EXPECT_EQ(Replies(device, kVersionQuery, kLoadEnds + 2h), row.nextConnection);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimDeviceRestartFaults,
    testing::Values(
        SRestartCase{"NoFault", std::nullopt, "gl=1\rife030400 OK\r", "gl=1\rife030400 OK\r"},
        SRestartCase{"NeverAnswersUntilANewConnection", ERestartFault::never, "-", "gl=1\rife030400 OK\r"},
        SRestartCase{"OldFirmwareStarts", ERestartFault::old, "gl=1\rife030300 OK\r", "gl=1\rife030300 OK\r"},
        SRestartCase{"GarbageUntilANewConnection", ERestartFault::garbage,
                     std::string("g\xEC\x80if\xE5\x80\xF8\x00\x9C\xFE\xC0", 12), "gl=1\rife030400 OK\r"}),
    [](const testing::TestParamInfo<SRestartCase>& row) { return std::string(row.param.name); });

TEST(SimDeviceRestart, GarbageReadsAsNoVersion) {
    SFaultSettings faults;
    faults.restart = ERestartFault::garbage;
    auto device = MakeDevice(faults);
    Load(device);
    // A proper answer to the mode switch has 5 characters, and one to the version query 13.
    EXPECT_LT(Replies(device, kModeSwitch, kLoadEnds + 1s).size(), 5U) << "a short reply";
    const std::string reply = Replies(device, "gife\r", kLoadEnds + 1s);
    // Must come before the loop, which reads up to index 8.
    ASSERT_GE(reply.size(), 9U);
    EXPECT_LT(reply.size(), 13U) << "a short reply";
    for (std::size_t at = 3; at < 9; ++at) {
        // Characters 3 to 8 are where the version's digits belong, and none may pass for one. The
        // cast matters because isxdigit is undefined for negative values, which bytes above 0x7F
        // become where char is signed.
        EXPECT_FALSE(std::isxdigit(static_cast<unsigned char>(reply[at]))) << "character " << at;
    }
}

} // namespace
