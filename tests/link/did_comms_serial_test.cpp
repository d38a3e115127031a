#include "common/exception.h"
#include "link/device_target.h"
#include "link/did_comms.h"
#include "link_test_support.h"

#include <array>
#include <functional>
#include <thread>

namespace {

TEST(DIDCommsTest, ALinkThatIsNotOpenReadsNothingWritesNothingAndCannotClose) {
    CPseudoTerminal terminal;
    CDIDComms closedAfterUse;
    closedAfterUse.OpenSerial(terminal.Path());
    closedAfterUse.Close();
    CDIDComms failedOpen;
    EXPECT_THROW(failedOpen.OpenSerial("ttyDIDFWNoSuchPort"), CException);

    // Three ways of being not open share one set of checks, so state left behind by Close or by a
    // failed open shows up as a difference from the new link.
    struct Row {
        const char* what;
        CDIDComms* link;
    };
    CDIDComms fresh;
    const Row rows[] = {
        {"a new link", &fresh}, {"a closed link", &closedAfterUse}, {"a failed open", &failedOpen}};
    for (const auto& row : rows) {
        // Prefilled so that a read that returns 0 but still stores something is caught by the
        // comparison below.
        std::array<std::uint8_t, 4> buffer{'x', 'x', 'x', 'x'};
        EXPECT_EQ(CommsRead(row.link, buffer.data(), 4, 50), 0) << row.what;
        EXPECT_EQ(Text(buffer.data(), 4), "xxxx") << row.what;
        const std::uint8_t bytes[] = {'g', 's'};
        // Without an open port a write is dropped silently; this differs from a port whose device
        // went away, where the write throws.
        EXPECT_NO_THROW(CommsWrite(row.link, bytes, 2)) << row.what;
        EXPECT_FALSE(row.link->IsOpen()) << row.what;
        EXPECT_EQ(MessageOf([&] { row.link->Close(); }), "Closing failed: nothing was open.") << row.what;
    }
    // The closed link once held this terminal, so its "gs" would turn up here if Close had left
    // the port reachable.
    EXPECT_EQ(terminal.Received(2, 50), "") << "nothing reached the port after it was closed";
}

TEST(DIDCommsTest, OpenSerialOnANameNoPortHasFailsWithTheLinksMessage) {
    CDIDComms link;
    // The bare name is looked up under /dev. The first line of the message belongs to the link,
    // the second gives the cause.
    EXPECT_EQ(MessageOf([&] { link.OpenSerial("ttyDIDFWNoSuchPort"); }),
              "Opening COM Port failed. Does COM port exist?\nThere is no port /dev/ttyDIDFWNoSuchPort. On "
              "Linux USB serial ports are named ttyUSB0, ttyACM0 and the like; is the interface plugged in?");
    EXPECT_FALSE(link.IsOpen());
}

TEST(DIDCommsTest, ASecondOpenSerialIsRefusedAndTheOpenPortStaysUsable) {
    CPseudoTerminal terminal;
    CDIDComms link;
    link.OpenSerial(terminal.Path());
    EXPECT_EQ(link.Describe(), "serial port " + terminal.Path());
    EXPECT_EQ(MessageOf([&] { link.OpenSerial(terminal.Path()); }), "Com port was already open.");
    // The kind already open decides the wording, so a socket request on a serial link also gets
    // the Com port message, and nothing has to listen on 10001.
    EXPECT_EQ(MessageOf([&] { link.OpenSocket("127.0.0.1", "10001"); }), "Com port was already open.");
    EXPECT_EQ(MessageOf([&] { link.Open(CDeviceTarget::Tcp("127.0.0.1", "10001")); }),
              "Com port was already open.");
    EXPECT_EQ(link.Describe(), "serial port " + terminal.Path());

    // A full exchange after three refused opens shows that the first port was neither closed nor
    // replaced.
    const std::uint8_t command[] = {'g', 's', 'e', 't', 'M'};
    CommsWrite(&link, command, 5);
    EXPECT_EQ(terminal.Received(5), "gsetM");
    terminal.Send("N");
    std::uint8_t reply = 0;
    EXPECT_EQ(CommsRead(&link, &reply, 1, 1000), 1);
    EXPECT_EQ(reply, 'N');
}

TEST(DIDCommsTest, ALinkOpenOnAPortAnotherLinkHoldsIsRefused) {
    CPseudoTerminal terminal;
    CDIDComms holder;
    holder.OpenSerial(terminal.Path());
    CDIDComms other;
    const std::string message = MessageOf([&] { other.OpenSerial(terminal.Path()); });
    EXPECT_TRUE(message.starts_with("The serial port " + terminal.Path() + " is in use by another program: "))
        << "the port exists: the first line says why it did not open\n"
        << message;
    EXPECT_NE(message.find("(PID " + std::to_string(::getpid()) + ")"), std::string::npos) << message;
}

TEST(DIDCommsTest, ALinkDestroyedWhileOpenReleasesItsPort) {
    CPseudoTerminal terminal;
    {
        // The scope ends without Close, leaving the release to the destructor; a port still held
        // would make the next open fail as in use.
        CDIDComms link;
        link.OpenSerial(terminal.Path());
    }
    CDIDComms next;
    EXPECT_NO_THROW(next.OpenSerial(terminal.Path()));
}

TEST(DIDCommsTest, SerialReadOfAShortReplyReturnsItOneTimeOutAfterTheLastByte) {
    CPseudoTerminal terminal;
    CDIDComms link;
    link.OpenSerial(terminal.Path());
    terminal.Send("ABC");

    std::array<std::uint8_t, 5> buffer{'x', 'x', 'x', 'x', 'x'};
    const auto start = SteadyClock::now();
    EXPECT_EQ(CommsRead(&link, buffer.data(), 5, 200), 3);
    const auto elapsed = ElapsedSince(start).count();
    EXPECT_EQ(Text(buffer.data(), 5), "ABCxx") << "bytes beyond the result keep their contents";
    // Five milliseconds under the 200 ms time-out allow for rounding in the clock.
    EXPECT_GE(elapsed, 195) << "the missing fourth byte costs one time-out";
    EXPECT_LT(elapsed, 1000) << "and only one";
}

TEST(DIDCommsTest, SerialTimeOutAppliesToEachByteNotToTheWholeReply) {
    CPseudoTerminal terminal;
    CDIDComms link;
    link.OpenSerial(terminal.Path());
    // Five bytes 150 ms apart: the whole reply takes 600 ms, each gap stays well inside 400 ms.
    std::thread device([&] {
        // Bytes leave at about 0, 150, 300, 450 and 600 ms. A 400 ms limit on the whole reply
        // would stop after the third and return 3 instead of 5.
        for (const char byte : std::string_view("12345")) {
            terminal.Send(std::string(1, byte));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    std::array<std::uint8_t, 5> buffer{};
    const std::int32_t got = CommsRead(&link, buffer.data(), 5, 400);
    // Joined before the checks, since destroying a thread that is still joinable ends the program.
    device.join();
    EXPECT_EQ(got, 5);
    EXPECT_EQ(Text(buffer.data(), got), "12345");
}

TEST(DIDCommsTest, SerialBytesArrivingAfterATimedOutReadWaitForTheNextRead) {
    CPseudoTerminal terminal;
    CDIDComms link;
    link.OpenSerial(terminal.Path());

    std::array<std::uint8_t, 2> givenUp{'x', 'x'};
    EXPECT_EQ(CommsRead(&link, givenUp.data(), 2, 50), 0);
    terminal.Send("NO");
    // Gives a read that was still running in the background time to store the bytes, so the next
    // check would notice it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Text(givenUp.data(), 2), "xx") << "late bytes never land in a buffer the caller gave up";

    std::array<std::uint8_t, 2> next{};
    EXPECT_EQ(CommsRead(&link, next.data(), 2, 500), 2);
    EXPECT_EQ(Text(next.data(), 2), "NO") << "and they are not lost";
}

TEST(DIDCommsTest, ANonPositiveCountReadsNothing) {
    CPseudoTerminal terminal;
    CDIDComms link;
    link.OpenSerial(terminal.Path());
    // Queued before the calls with 0 and -3: had either of them consumed the byte, the last read
    // would return 0.
    terminal.Send("N");
    std::uint8_t byte = 'x';
    EXPECT_EQ(CommsRead(&link, &byte, 0, 50), 0);
    EXPECT_EQ(CommsRead(&link, &byte, -3, 50), 0) << "a negative count must not read as a reply";
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(CommsRead(&link, &byte, 1, 500), 1);
    EXPECT_EQ(byte, 'N');
}

// A write that does not go out must end the run with the port's message, not pass as written and show
// up later as a device that did not answer.
TEST(DIDCommsTest, AWriteToAPortWhoseDeviceWentAwayFails) {
    CPseudoTerminal terminal;
    CDIDComms link;
    link.OpenSerial(terminal.Path());
    terminal.HangUp();
    const std::uint8_t command[] = {'C', 'C'};
    EXPECT_EQ(MessageOf([&] { CommsWrite(&link, command, 2); }), "CSerialPort::WriteSerial write failed");
}

TEST(DIDCommsTest, WaitUntilDeliveredOverSerialTellsWhetherTheBytesLeft) {
    struct Row {
        const char* what;
        bool hangUpAfterWrite;
        const char* message;
    };
    const Row rows[] = {
        {"the device is there", false, "(nothing thrown)"},
        {"the device went away", true,
         "The end of the update may not have reached the device: the serial port closed before it was sent. "
         "The new firmware may not be active; run the same update again to complete it."},
    };
    for (const auto& row : rows) {
        CPseudoTerminal terminal;
        CDIDComms link;
        link.OpenSerial(terminal.Path());
        const std::uint8_t command[] = {'C', 'C'};
        CommsWrite(&link, command, 2);
        // The hang-up comes after the write, so CommsWrite itself succeeds and the loss has to be
        // reported by WaitUntilDelivered.
        if (row.hangUpAfterWrite) {
            terminal.HangUp();
        } else {
            EXPECT_EQ(terminal.Received(2), "CC") << row.what;
        }
        EXPECT_EQ(MessageOf([&] { link.WaitUntilDelivered(); }), row.message) << row.what;
    }
    CDIDComms notOpen;
    EXPECT_EQ(MessageOf([&] { notOpen.WaitUntilDelivered(); }), "(nothing thrown)") << "nothing to deliver";
}

} // namespace
