// The wait for a restarted device's version, against a device of the test's own that answers on a clock.
#include "tests/update/timed_device.h"
#include "update/restart_confirmation.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kProtocolMode[] = "gsetM";
constexpr char kVersionQuery[] = "gife\r";

// Short waits, so that a case takes a second or two: a boot pause, a bound and a round as the updater's,
// scaled down.
const CConfirmationTiming kTiming{milliseconds(100), milliseconds(1500), milliseconds(300)};

// Answers the mode switch and the version query as the simulated device does, with this version reply.
void AnswerAs(CTimedDevice& device, std::string versionReply, milliseconds delay = {}) {
    device.onWrite = [&device, versionReply, delay](std::string_view written) {
        if (written == kProtocolMode) {
            device.Say("gl=1\r", delay);
        } else if (written == kVersionQuery) {
            device.Say(versionReply, delay);
        }
    };
}

struct TWait {
    CRestartAnswer answer;
    milliseconds took{};
};

TWait Await(CTimedDevice& device, const StopRequest& stop = {}) {
    CConfirmationReads reads(device.Callbacks());
    const auto start = Clock::now();
    TWait wait{AwaitRestartedVersion(reads.Callbacks(), reads, kTiming, stop), {}};
    wait.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return wait;
}

TEST(RestartConfirmation, WhatTheRestartedDeviceAnswersDecides) {
    struct TRow {
        const char* name;
        std::function<void(CTimedDevice&)> device;
        CRestartAnswer::EKind kind;
        FirmwareVersion version;
        bool waitsTheBound; // nothing decided before the bound
    };
    const TRow rows[] = {
        {"answers at once",
         [](CTimedDevice& device) { AnswerAs(device, "ife030400 OK\r"); },
         CRestartAnswer::Version,
         {3, 4, 0},
         false},
        {"answers the old version",
         [](CTimedDevice& device) { AnswerAs(device, "ife030300 OK\r"); },
         CRestartAnswer::Version,
         {3, 3, 0},
         false},
        {"a version reply in two pieces",
         [](CTimedDevice& device) {
             device.onWrite = [&device](std::string_view written) {
                 if (written == kProtocolMode) {
                     device.Say("gl=1\r");
                 } else if (written == kVersionQuery) {
                     device.Say("ife03");
                     device.Say("0400 OK\r", milliseconds(30));
                 }
             };
         },
         CRestartAnswer::Version,
         {3, 4, 0},
         false},
        {"still starting for the first rounds",
         [](CTimedDevice& device) {
             const auto awake = Clock::now() + milliseconds(700);
             device.onWrite = [&device, awake](std::string_view written) {
                 if (Clock::now() < awake) {
                     return;
                 }
                 device.Say(written == kProtocolMode ? "gl=1\r" : "ife030400 OK\r");
             };
         },
         CRestartAnswer::Version,
         {3, 4, 0},
         false},
        {"never answers", [](CTimedDevice&) {}, CRestartAnswer::Silent, {}, true},
        {"answers with bytes that read as no version",
         [](CTimedDevice& device) { AnswerAs(device, "ifezz??zz OK\r"); },
         CRestartAnswer::Unreadable,
         {},
         true},
        {"answers the mode switch only",
         [](CTimedDevice& device) {
             device.onWrite = [&device](std::string_view written) {
                 if (written == kProtocolMode) {
                     device.Say("gl=1\r");
                 }
             };
         },
         CRestartAnswer::Unreadable,
         {},
         true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        CTimedDevice device;
        row.device(device);
        const auto start = Clock::now();
        const TWait wait = Await(device);
        EXPECT_EQ(wait.answer.kind, row.kind);
        if (row.kind == CRestartAnswer::Version) {
            EXPECT_EQ(wait.answer.version, row.version);
        }
        // Every wait ends within the bound, and the one that found nothing lasts it.
        EXPECT_LT(wait.took, kTiming.bound + milliseconds(250));
        if (row.waitsTheBound) {
            EXPECT_GE(wait.took, kTiming.bound);
        }
        ASSERT_FALSE(device.WriteTimes().empty());
        EXPECT_GE(device.WriteTimes().front() - start, kTiming.bootPause) << "asked during the boot pause";
        EXPECT_EQ(device.Written().front(), kProtocolMode);
    }
}

// A reply that comes after its round had given up waits in the input. Read as the next round's answer,
// it would put every later reply one answer behind, so that no round would read a version again.
TEST(RestartConfirmation, AStaleReplyIsReadAwayBeforeTheNextRound) {
    CTimedDevice device;
    int versionQueries = 0;
    device.onWrite = [&](std::string_view written) {
        if (written == kProtocolMode) {
            device.Say("gl=1\r");
        } else if (written == kVersionQuery && ++versionQueries == 1) {
            // The first round reads a garbled reply at once, and a late copy of the right one follows.
            device.Say("ifezzzzzz OK\r");
            device.Say("ife030400 OK\r", milliseconds(100));
        } else if (written == kVersionQuery) {
            device.Say("ife030400 OK\r");
        }
    };
    const TWait wait = Await(device);
    EXPECT_EQ(wait.answer.kind, CRestartAnswer::Version);
    EXPECT_EQ(wait.answer.version, (FirmwareVersion{3, 4, 0}));
    EXPECT_EQ(versionQueries, 2) << "confirmed by the second round's own answer";
    const auto zeroWaits = std::ranges::count(device.ReadTimeouts(), 0);
    EXPECT_GE(zeroWaits, 2) << "each round begins by reading what waits";
}

// A device that answers every question later than a first round waits is heard by the longer rounds after
// the first ones, without a late reply ever being taken for the answer to another question.
TEST(RestartConfirmation, ADeviceThatAnswersSlowlyIsHeardByTheLongerRounds) {
    CTimedDevice device;
    AnswerAs(device, "ife030400 OK\r", milliseconds(450));
    CConfirmationReads reads(device.Callbacks());
    const CConfirmationTiming timing{milliseconds(100), milliseconds(5000), milliseconds(300)};
    const CRestartAnswer answer = AwaitRestartedVersion(reads.Callbacks(), reads, timing, {});
    EXPECT_EQ(answer.kind, CRestartAnswer::Version);
    EXPECT_EQ(answer.version, (FirmwareVersion{3, 4, 0}));
}

TEST(RestartConfirmation, AStopEndsTheWaitAtOnce) {
    struct TRow {
        const char* name;
        milliseconds stopAfter;
    };
    const TRow rows[] = {{"during the boot pause", milliseconds(50)}, {"during a round", milliseconds(400)}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        CTimedDevice device;
        const auto stopAt = Clock::now() + row.stopAfter;
        const StopRequest stop = [stopAt]() -> std::optional<std::string> {
            if (Clock::now() >= stopAt) {
                return "SIGINT";
            }
            return std::nullopt;
        };
        const TWait wait = Await(device, stop);
        EXPECT_EQ(wait.answer.kind, CRestartAnswer::Stopped);
        EXPECT_EQ(wait.answer.detail, "SIGINT");
        EXPECT_GE(wait.took, row.stopAfter);
        EXPECT_LT(wait.took, row.stopAfter + milliseconds(150)) << "a twentieth of a second, and some slack";
    }
}

// A closed connection reads nothing at once, every time: the wait must neither spin nor outlast its bound.
TEST(RestartConfirmation, AClosedLinkIsAskedAtAPaceAndTheWaitEndsAtTheBound) {
    CTimedDevice device;
    device.closed = true;
    const TWait wait = Await(device);
    EXPECT_EQ(wait.answer.kind, CRestartAnswer::Silent);
    EXPECT_GE(wait.took, kTiming.bound);
    EXPECT_LT(wait.took, kTiming.bound + milliseconds(250));
    // One read every twentieth of a second or so, and the reads of stale input before each round.
    EXPECT_LT(device.ReadTimeouts().size(), 120U) << ::testing::PrintToString(device.ReadTimeouts());
}

TEST(RestartConfirmation, ALinkThatFailsEndsTheWait) {
    CTimedDevice device;
    device.failWrites = "Writing to the device failed: Broken pipe";
    const TWait wait = Await(device);
    EXPECT_EQ(wait.answer.kind, CRestartAnswer::LinkFailed);
    EXPECT_EQ(wait.answer.detail, "Writing to the device failed: Broken pipe");
    EXPECT_LT(wait.took, milliseconds(500));
}

// Before the confirmation the link is as it is: every read reaches the device with its own time-out.
TEST(RestartConfirmation, BeforeItBeginsReadsPassUnchanged) {
    CTimedDevice device;
    device.Say("N");
    CConfirmationReads reads(device.Callbacks());
    const CLinkCallbacks link = reads.Callbacks();
    std::uint8_t byte = 0;
    EXPECT_EQ(link.read(link.readContext, &byte, 1, 5000), 1);
    EXPECT_EQ(byte, 'N');
    EXPECT_EQ(device.ReadTimeouts(), std::vector<std::int32_t>{5000});
}

} // namespace
