#include "common/exception.h"
#include "discovery/discovered_interfaces.h"
#include "discovery/lantronix_discovery.h"
#include "test_responder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>

namespace {

using std::chrono::milliseconds;
using TReply = CTestResponder::TReply;

const std::vector<std::uint8_t> kMacA = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
const std::vector<std::uint8_t> kMacB = {0x00, 0x20, 0x4A, 0xFF, 0x80, 0x01};

// The interfaces as the lines they are listed with.
std::vector<std::string> Lines(const std::vector<TDiscoveredInterface>& units) {
    std::vector<std::string> lines;
    for (const TDiscoveredInterface& unit : units) {
        lines.push_back(DiscoveredInterfaceLine(unit));
    }
    return lines;
}

// A device on 127.0.0.1 whose port the discovery probes instead of 30718, with a second socket on
// another port for replies that must be ignored. The short wait keeps the five rounds quick; the
// real half second is exercised by the namespace tests.
class LantronixDiscoveryTest : public ::testing::Test {
protected:
    LantronixDiscoveryTest()
        : responder_(std::make_unique<CTestUDPSocket>("127.0.0.1"),
                     std::make_unique<CTestUDPSocket>("127.0.0.1")),
          discovery_(TLantronixDiscoverySettings{responder_.Device().Port(), milliseconds(100)}) {}

    std::vector<std::string> Run() { return Lines(discovery_.Run({"127.0.0.1"})); }

    CTestResponder responder_;
    CLantronixDiscovery discovery_;
};

TEST_F(LantronixDiscoveryTest, ValidReplyGivesItsLineAndEndsTheProbing) {
    responder_.SetReplies({{LantronixReply(kMacA)}});
    std::vector<TDiscoveredInterface> announced;
    const auto units =
        discovery_.Run({"127.0.0.1"}, [&](const TDiscoveredInterface& unit) { announced.push_back(unit); });

    EXPECT_EQ(units,
              (std::vector<TDiscoveredInterface>{{"127.0.0.1", {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}}}));
    EXPECT_EQ(announced, units);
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
    EXPECT_EQ(Lines(discovery_.Run({"127.0.0.1", "127.0.0.1"})),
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

// Sends a reply from the device's port to the discovery's socket every interval until it goes, each with
// the next MAC address when distinct: a responder that never falls quiet.
class CFlood {
public:
    CFlood(const CTestUDPSocket& device, std::uint16_t target, milliseconds interval, bool distinct)
        : thread_([this, &device, target, interval, distinct] {
              std::uint32_t number = 0;
              while (!stop_) {
                  const std::uint32_t mac = distinct ? number++ : 0;
                  try {
                      device.SendTo("127.0.0.1", target,
                                    LantronixReply({0x00, 0x20, 0x4A, static_cast<std::uint8_t>(mac >> 16),
                                                    static_cast<std::uint8_t>(mac >> 8),
                                                    static_cast<std::uint8_t>(mac)}));
                  } catch (const std::system_error&) {
                      // A full socket buffer drops a datagram, as the network would.
                  }
                  std::this_thread::sleep_for(interval);
              }
          }) {}
    ~CFlood() { Stop(); }
    CFlood(const CFlood&) = delete;
    CFlood& operator=(const CFlood&) = delete;

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(LantronixDiscoveryTest, AResponderThatNeverFallsQuietCannotKeepARunGoing) {
    struct TRow {
        const char* name;
        milliseconds interval;
        bool distinct;
    };
    // The wait is 100 ms, so a run ends 1 s after it began at the latest.
    const TRow rows[] = {
        {"the same answer every 30 ms", milliseconds(30), false},
        {"a new interface every 100 microseconds", milliseconds(0), true},
    };
    ASSERT_EQ(DiscoveryRunLimit(TLantronixDiscoverySettings{0, milliseconds(100)}), milliseconds(1000));
    for (const TRow& row : rows) {
        responder_.SetReplies({{LantronixReply(kMacA)}});
        CFlood flood(responder_.Device(), discovery_.LocalPort(), row.interval, row.distinct);
        auto run = std::async(std::launch::async, [this] { return Run(); });
        const bool ended = run.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        flood.Stop(); // lets a run without a limit end too, so that the test can report it
        const std::vector<std::string> lines = run.get();
        EXPECT_TRUE(ended) << row.name;
        const std::set<std::string> distinct(lines.begin(), lines.end());
        EXPECT_EQ(distinct.size(), lines.size()) << row.name << ": each line once";
        std::vector<std::string> flooded;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(flooded),
                     [](const std::string& line) { return line.starts_with("127.0.0.1 at MAC 00:20:4a:"); });
        // A flood at full speed overflows the socket's buffer, which then drops datagrams as a network
        // would, the probe's answer among them.
        const std::size_t answers = distinct.count("127.0.0.1 at MAC 0a:1b:2c:3d:4e:5f");
        EXPECT_EQ(flooded.size() + answers, lines.size()) << row.name;
        if (row.distinct) {
            // Replies from one sender on loopback arrive in order: the lines keep it.
            EXPECT_TRUE(std::is_sorted(flooded.begin(), flooded.end())) << row.name;
            EXPECT_GT(flooded.size(), 1000U) << row.name << ": many distinct replies were all taken";
        } else {
            EXPECT_EQ(answers, 1U) << row.name << ": the probe's answer";
            EXPECT_EQ(flooded.size(), 1U) << row.name;
        }
    }
}

TEST(DiscoveredInterfacesTest, EachInterfaceOnceInTheOrderItCame) {
    const TDiscoveredInterface first{"10.0.0.9", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x02}};
    const TDiscoveredInterface second{"10.0.0.7", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x01}};
    const TDiscoveredInterface sameAddress{"10.0.0.9", {0x00, 0x20, 0x4A, 0x00, 0x00, 0x03}};
    const TDiscoveredInterface sameMac{"10.0.0.10", first.MACAddress};
    CDiscoveredInterfaces found;
    EXPECT_TRUE(found.Add(first));
    EXPECT_TRUE(found.Add(second));
    EXPECT_FALSE(found.Add(first));
    EXPECT_FALSE(found.Add(TDiscoveredInterface(first))) << "a copy of a reply is the same interface";
    EXPECT_TRUE(found.Add(sameAddress)) << "another module at the same address";
    EXPECT_TRUE(found.Add(sameMac)) << "the same module under another address";
    EXPECT_EQ(found.Interfaces(), (std::vector<TDiscoveredInterface>{first, second, sameAddress, sameMac}));
}

} // namespace
