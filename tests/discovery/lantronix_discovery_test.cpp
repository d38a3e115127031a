#include "common/exception.h"
#include "discovery/lantronix_discovery.h"
#include "test_responder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using std::chrono::milliseconds;
using TReply = CTestResponder::TReply;

const std::vector<std::uint8_t> kMacA = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const std::vector<std::uint8_t> kMacB = {0x00, 0x20, 0x4A, 0xFF, 0x80, 0x01};

// A device on 127.0.0.1 whose port the discovery probes instead of 30718, with a second socket on
// another port for replies that must be ignored. The short wait keeps the five rounds quick; the
// real half second is exercised by the namespace tests.
class LantronixDiscoveryTest : public ::testing::Test {
protected:
    LantronixDiscoveryTest()
        : responder_(std::make_unique<CTestUDPSocket>("127.0.0.1"),
                     std::make_unique<CTestUDPSocket>("127.0.0.1")),
          discovery_(TLantronixDiscoverySettings{responder_.Device().Port(), milliseconds(100)}) {}

    std::vector<std::string> Run() { return discovery_.Run({"127.0.0.1"}); }

    CTestResponder responder_;
    CLantronixDiscovery discovery_;
};

TEST_F(LantronixDiscoveryTest, ValidReplyGivesItsLineAndEndsTheProbing) {
    responder_.SetReplies({{LantronixReply(kMacA)}});
    std::vector<std::string> announced;
    const auto lines =
        discovery_.Run({"127.0.0.1"}, [&](const std::string& line) { announced.push_back(line); });

    EXPECT_EQ(lines, (std::vector<std::string>{"127.0.0.1 at MAC 0a:1b:2c:3d:4e:5f"}));
    EXPECT_EQ(announced, lines);
    const auto probes = responder_.Received();
    ASSERT_EQ(probes.size(), 1U) << "no probe is repeated once an answer came";
    EXPECT_EQ(probes[0].data, (std::vector<std::uint8_t>{0x00, 0x01, 0x00, 0xF6}));
    EXPECT_EQ(probes[0].senderPort, discovery_.LocalPort());
}

TEST_F(LantronixDiscoveryTest, DatagramsFromTheDevicePortThatAreNoReplyEndTheRoundsWithoutALine) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    const Row rows[] = {
        {"29 bytes", LantronixReply(kMacA, 29)},
        {"31 bytes", LantronixReply(kMacA, 31)},
        {"byte 3 not F7", LantronixReply(kMacA, 30, 0xF6)},
    };
    for (const Row& row : rows) {
        responder_.ForgetReceived();
        responder_.SetReplies({{row.data}});
        EXPECT_TRUE(Run().empty()) << row.name;
        EXPECT_EQ(responder_.ReceivedCount(), 1U) << row.name;
    }
}

TEST_F(LantronixDiscoveryTest, RepliesFromAnotherPortAreIgnoredAndTheProbeIsSentFiveTimes) {
    responder_.SetReplies({{LantronixReply(kMacA), true}});
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(responder_.ReceivedCount(), static_cast<std::size_t>(kProbeRounds));
}

TEST_F(LantronixDiscoveryTest, EachLineOnceInOrderOfArrival) {
    responder_.SetReplies({{LantronixReply(kMacB)}, {LantronixReply(kMacA)}, {LantronixReply(kMacB)}});
    EXPECT_EQ(Run(), (std::vector<std::string>{"127.0.0.1 at MAC 00:20:4a:ff:80:01",
                                               "127.0.0.1 at MAC 0a:1b:2c:3d:4e:5f"}));
}

TEST_F(LantronixDiscoveryTest, TheSameDeviceProbedAtTwoAddressesIsListedOnce) {
    responder_.SetReplies({{LantronixReply(kMacA)}});
    EXPECT_EQ(discovery_.Run({"127.0.0.1", "127.0.0.1"}),
              (std::vector<std::string>{"127.0.0.1 at MAC 0a:1b:2c:3d:4e:5f"}));
    EXPECT_EQ(responder_.ReceivedCount(), 2U) << "one probe per address";
}

TEST_F(LantronixDiscoveryTest, RepliesAfterARunAreNeitherShownNorCountedByTheNextRun) {
    responder_.SetReplies({{LantronixReply(kMacA)}});
    ASSERT_EQ(Run().size(), 1U);

    // A late answer arrives between runs; the next run finds a silent device.
    responder_.SetReplies({});
    responder_.Device().SendTo("127.0.0.1", discovery_.LocalPort(), LantronixReply(kMacB));
    std::this_thread::sleep_for(milliseconds(50));
    responder_.ForgetReceived();

    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(responder_.ReceivedCount(), static_cast<std::size_t>(kProbeRounds))
        << "the late answer must not end the new run's probing";
}

TEST_F(LantronixDiscoveryTest, SendErrorsBecomeTheProbeErrorAndOthersPassUnchanged) {
    EXPECT_THROW(discovery_.Run({"not an address"}), std::invalid_argument);

    CLantronixDiscovery portZero(TLantronixDiscoverySettings{0, milliseconds(100)});
    try {
        portZero.Run({"127.0.0.1"});
        FAIL() << "a refused send ends the run";
    } catch (const CException& error) {
        EXPECT_STREQ(error.what(),
                     "Error during device probe. Looks like the ethernet\r\nAdaptor was shut down. "
                     "This normally means the DUT\r\nwas directly connected to the PC, instead of "
                     "going\r\nthrough an Ethernet switch between PC and DUT.");
    }
}

TEST_F(LantronixDiscoveryTest, ARunAfterAFailedOneStartsClean) {
    // A failed run must not leave collecting on: the answer that arrives meanwhile would end the
    // next run's probing.
    EXPECT_THROW(discovery_.Run({"127.0.0.1", "not an address"}), std::invalid_argument);
    responder_.Device().SendTo("127.0.0.1", discovery_.LocalPort(), LantronixReply(kMacB));
    std::this_thread::sleep_for(milliseconds(50));
    responder_.ForgetReceived();

    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(responder_.ReceivedCount(), static_cast<std::size_t>(kProbeRounds));
}

} // namespace
