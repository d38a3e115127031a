/*
 * Runs CDIDComms over real TCP connections on the loopback address, with the test holding the
 * device's end. The fixture's Connect listens, opens the link to that port and accepts, after
 * which device_ is the peer that the helpers send from and receive at, and that a test resets to
 * drop the connection. The last group opens fresh links with bad ports and addresses. A write's
 * stall limit follows the latest read's time-out, so tests that fill the socket do a short read
 * first.
 */
#include "common/exception.h"
#include "link/did_comms.h"
#include "link_test_support.h"

#include <array>
#include <csignal>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// MSG_NOSIGNAL turns a send on a broken connection into an error return instead of a SIGPIPE. A
// failed ASSERT leaves this helper but not the calling test, which runs on with the failure
// recorded.
void SendFromDevice(const CFileDescriptor& connection, std::string_view bytes) {
    ASSERT_EQ(::send(connection.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Loops because TCP may deliver one write in several pieces. Two seconds of silence, an error or
// the end of the stream stops it early, so the result can be shorter than count and the caller's
// comparison has to notice that.
std::string ReceiveAtDevice(const CFileDescriptor& connection, std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) {
        pollfd request{connection.Get(), POLLIN, 0};
        if (::poll(&request, 1, 2000) <= 0) {
            break;
        }
        // Sized to what is still missing, so bytes beyond count stay in the socket for a later
        // call.
        std::vector<char> chunk(count - bytes.size());
        const ssize_t got = ::recv(connection.Get(), chunk.data(), chunk.size(), 0);
        if (got <= 0) {
            break;
        }
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

// True when the device sees the connection closed (end of stream) within a second.
bool DeviceSeesClose(const CFileDescriptor& connection) {
    // poll also reports POLLIN at the end of the stream, so the receive decides: 0 means closed, 1
    // means data was still waiting, and -1 means an error such as a reset. Unread bytes therefore
    // make the answer false.
    pollfd request{connection.Get(), POLLIN, 0};
    char byte = 0;
    return ::poll(&request, 1, 1000) == 1 && ::recv(connection.Get(), &byte, 1, 0) == 0;
}

class DIDCommsSocketTest : public ::testing::Test {
protected:
    // The listener must exist before OpenSocket. The kernel then completes the handshake by
    // itself, so one thread can connect first and accept afterwards. The tests that stall a write
    // pass 4096 as receiveBuffer to keep the device's side small.
    void Connect(int receiveBuffer = 0) {
        listener_.emplace(receiveBuffer);
        link_.OpenSocket("127.0.0.1", listener_->PortText());
        device_ = listener_->Accept();
    }

    // Optional because the listener is built inside Connect, once the buffer size is known.
    std::optional<CLoopbackListener> listener_;
    CDIDComms link_;
    CFileDescriptor device_;
};

TEST_F(DIDCommsSocketTest, BytesTravelBothWays) {
    Connect();
    EXPECT_EQ(link_.Describe(), "TCP 127.0.0.1:" + listener_->PortText());
    const std::uint8_t command[] = {'g', 's', 'e', 't', 'M'};
    CommsWrite(&link_, command, 5);
    EXPECT_EQ(ReceiveAtDevice(device_, 5), "gsetM");

    SendFromDevice(device_, "N");
    std::uint8_t reply = 0;
    EXPECT_EQ(CommsRead(&link_, &reply, 1, 2000), 1);
    EXPECT_EQ(reply, 'N');
}

TEST_F(DIDCommsSocketTest, AShortReplyIsReturnedAsSoonAsItArrives) {
    Connect();
    SendFromDevice(device_, "3.");
    std::array<std::uint8_t, 5> buffer{'x', 'x', 'x', 'x', 'x'};
    const auto start = SteadyClock::now();
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 5, 5000), 2);
    // Unlike the serial link, which waits for further bytes, the socket returns the 2 of 5 bytes
    // it has. Waiting to fill the count would take the full 5000 ms, well past this bound.
    EXPECT_LT(ElapsedSince(start).count(), 2500) << "one receive, no waiting to fill the count";
    EXPECT_EQ(Text(buffer.data(), 5), "3.xxx");
}

TEST_F(DIDCommsSocketTest, NothingWithinTheTimeOutReadsZero) {
    Connect();
    std::array<std::uint8_t, 3> buffer{'x', 'x', 'x'};
    const auto start = SteadyClock::now();
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 3, 150), 0);
    EXPECT_GE(ElapsedSince(start).count(), 145);
    EXPECT_EQ(Text(buffer.data(), 3), "xxx");
}

TEST_F(DIDCommsSocketTest, ASignalDuringATimedReadNeitherEndsNorLengthensIt) {
    Connect();
    // A handler without SA_RESTART makes the waiting receive return EINTR.
    struct sigaction action {};
    // The handler does nothing but has to exist, because the default action of SIGUSR1 ends the
    // process.
    action.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    // The signal is aimed at this thread; one sent to the whole process could be handled by the
    // interrupter and leave the receive undisturbed.
    const pthread_t reader = ::pthread_self();
    std::thread interrupter([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ::pthread_kill(reader, SIGUSR1);
    });

    std::array<std::uint8_t, 1> buffer{'x'};
    const auto start = SteadyClock::now();
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 1, 400), 0);
    const auto elapsed = ElapsedSince(start).count();
    // Joined before the old action is restored, so the signal cannot arrive once the empty handler
    // is gone.
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(elapsed, 395) << "the signal must not end the wait early";
    // Resuming with the remaining 250 ms ends near 400 ms. Starting the whole time-out again after
    // the signal at 150 ms would end near 550 ms and break this bound.
    EXPECT_LT(elapsed, 520) << "the time left after the signal, not the whole time-out again";

    // The reply that follows still arrives whole.
    SendFromDevice(device_, "N");
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 1, 2000), 1);
    EXPECT_EQ(buffer[0], 'N');
}

TEST_F(DIDCommsSocketTest, APeerThatClosedReadsAsZeroAtOnce) {
    Connect();
    device_.Reset();
    std::array<std::uint8_t, 5> buffer{'x', 'x', 'x', 'x', 'x'};
    // A closed peer and a time-out both read as 0, so the elapsed time is what tells them apart
    // here.
    const auto start = SteadyClock::now();
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 5, 5000), 0);
    EXPECT_LT(ElapsedSince(start).count(), 2500) << "a closed peer is seen at once, not after the time-out";
    EXPECT_EQ(Text(buffer.data(), 5), "xxxxx");
}

TEST_F(DIDCommsSocketTest, BytesArrivingAfterATimedOutReadWaitForTheNextRead) {
    Connect();
    std::array<std::uint8_t, 2> givenUp{'x', 'x'};
    EXPECT_EQ(CommsRead(&link_, givenUp.data(), 2, 50), 0);
    SendFromDevice(device_, "NO");
    // Leaves time for an abandoned receive to write into givenUp, which would spoil the check that
    // follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Text(givenUp.data(), 2), "xx") << "late bytes never land in a buffer the caller gave up";

    std::array<std::uint8_t, 2> next{};
    EXPECT_EQ(CommsRead(&link_, next.data(), 2, 2000), 2);
    EXPECT_EQ(Text(next.data(), 2), "NO") << "and they are not lost";
}

TEST_F(DIDCommsSocketTest, AWriteFollowsTheTimeOutOfTheLatestReadAndFailsWithoutCException) {
    Connect(4096);
    std::uint8_t ignored = 0;
    // Sets the limit for the writes below to 100 ms. The device has sent nothing, so the read has
    // to run out.
    ASSERT_EQ(CommsRead(&link_, &ignored, 1, 100), 0);

    // The device never reads: far more than both sides' buffers can hold.
    const std::vector<std::uint8_t> block(std::size_t{16} * 1024 * 1024, 'S');
    auto start = SteadyClock::now();
    try {
        CommsWrite(&link_, block.data(), static_cast<std::int32_t>(block.size()));
        ADD_FAILURE() << "a block the device never takes must fail";
    } catch (const CException& failure) {
        ADD_FAILURE() << "a stalled write is not one of the link's own failures: " << failure.what();
    } catch (const std::system_error& failure) {
        // The stall surfaces as a std::system_error carrying timed_out, so a caller that catches
        // CException alone would not see it.
        EXPECT_EQ(failure.code(), std::errc::timed_out) << failure.what();
    }
    EXPECT_LT(ElapsedSince(start).count(), 10000) << "bounded by the read's 100 ms, not by 60 s";

    // Single bytes until the socket takes none at all: that write fails after two attempts of 100 ms.
    const std::uint8_t packet[] = {'N'};
    bool failed = false;
    // The failed block may leave a little room in the buffers, so single bytes use it up until one
    // write throws. The count merely bounds the loop should that never happen.
    for (int attempt = 0; attempt < 1000000 && !failed; ++attempt) {
        // Restarted for every byte, so that the time checked below covers the failing write alone
        // and not the ones the socket took.
        start = SteadyClock::now();
        try {
            CommsWrite(&link_, packet, 1);
        } catch (const std::system_error&) {
            failed = true;
        }
    }
    ASSERT_TRUE(failed) << "the socket kept taking bytes the device never reads";
    const auto elapsed = ElapsedSince(start).count();
    // Two attempts of 100 ms make 200 ms, less 5 ms of slack for the clock.
    EXPECT_GE(elapsed, 195) << "a block the socket never takes gets a second attempt";
    EXPECT_LT(elapsed, 5000);
}

TEST_F(DIDCommsSocketTest, AWriteToAPeerThatWentAwayFailsWithoutASignal) {
    Connect();
    device_.Reset();
    const std::vector<std::uint8_t> block(std::size_t{64} * 1024, 'S');
    // The first send may still be taken before the reset comes back; a later one must fail, and a
    // SIGPIPE would end the test program here.
    const auto writeUntilFailure = [&] {
        for (int attempt = 0; attempt < 50; ++attempt) {
            CommsWrite(&link_, block.data(), static_cast<std::int32_t>(block.size()));
            // The pause lets the peer's reset come back before the next send. With 50 attempts the
            // loop allows about half a second for that.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    EXPECT_THROW(writeUntilFailure(), std::system_error);
}

// Shared by the two tests below: an orderly close and a reset by the device are reported with the
// same words.
const std::string kNotTaken = "The end of the update may not have reached the device: the device closed the "
                              "connection before taking it. The new firmware may not be active; run the same "
                              "update again to complete it.";

TEST_F(DIDCommsSocketTest, DeliveryWaitsForTheDeviceToTakeTheBytes) {
    Connect();
    const std::uint8_t command[] = {'C', 'C'};
    CommsWrite(&link_, command, 2);
    // Called before the device end has received anything, so delivery means that the peer's TCP
    // side took the bytes, not that the program there has read them.
    EXPECT_EQ(MessageOf([&] { link_.WaitUntilDelivered(); }), "(nothing thrown)");
    EXPECT_EQ(ReceiveAtDevice(device_, 2), "CC");
}

// The device answers and drops the connection at once: the next write still goes out, and only the
// reset that the closed end answers it with tells that it was never taken.
TEST_F(DIDCommsSocketTest, DeliveryFailsWhenTheDeviceHadClosed) {
    Connect();
    SendFromDevice(device_, "N");
    device_.Reset();
    std::uint8_t reply = 0;
    // The reply sent before the close can still be read, so up to this point the link has seen no
    // sign of trouble.
    ASSERT_EQ(CommsRead(&link_, &reply, 1, 2000), 1);
    const std::uint8_t command[] = {'C', 'C'};
    CommsWrite(&link_, command, 2);
    EXPECT_EQ(MessageOf([&] { link_.WaitUntilDelivered(); }), kNotTaken);
}

TEST_F(DIDCommsSocketTest, DeliveryFailsWhenTheDeviceResetTheConnection) {
    Connect();
    // Lingering switched on with zero seconds makes the close send a reset instead of an orderly
    // end, so the connection is already broken although the link has written nothing.
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(device_.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    device_.Reset();
    EXPECT_EQ(MessageOf([&] { link_.WaitUntilDelivered(); }), kNotTaken);
}

// Bytes the device's window never lets through are still waiting when the time is up.
TEST_F(DIDCommsSocketTest, DeliveryEndsAfterItsTimeOutWhenTheDeviceTakesNothing) {
    Connect(4096);
    std::uint8_t ignored = 0;
    ASSERT_EQ(CommsRead(&link_, &ignored, 1, 100), 0);
    const std::vector<std::uint8_t> block(std::size_t{16} * 1024 * 1024, 'S');
    // The write gives up, but the part the socket had accepted stays queued, and that is what
    // WaitUntilDelivered then waits for.
    EXPECT_THROW(CommsWrite(&link_, block.data(), static_cast<std::int32_t>(block.size())),
                 std::system_error);

    // Taken after the write, so its stall does not count towards the delivery time.
    const auto start = SteadyClock::now();
    EXPECT_EQ(MessageOf([&] { link_.WaitUntilDelivered(); }),
              "The end of the update may not have reached the device: the device did not confirm it within 5 "
              "seconds. The new firmware may not be active; run the same update again to complete it.");
    EXPECT_GE(ElapsedSince(start).count(), CDIDComms::DeliveryTimeoutMs - 5);
}

TEST_F(DIDCommsSocketTest, CloseAndDestructionCloseTheConnection) {
    Connect();
    link_.Close();
    EXPECT_FALSE(link_.IsOpen());
    EXPECT_TRUE(DeviceSeesClose(device_));

    CLoopbackListener listener;
    // Declared outside the inner scope so that the device's end outlives the link and can observe
    // what its destructor does.
    CFileDescriptor device;
    {
        CDIDComms link;
        link.OpenSocket("127.0.0.1", listener.PortText());
        device = listener.Accept();
    }
    EXPECT_TRUE(DeviceSeesClose(device));
}

TEST_F(DIDCommsSocketTest, ASecondOpenIsRefusedAndTheConnectionStaysUsable) {
    Connect();
    // Here the open kind is a socket, so both refusals use the socket wording, even the one for a
    // serial request.
    EXPECT_EQ(MessageOf([&] { link_.OpenSocket("127.0.0.1", listener_->PortText()); }),
              "Socket was already open.");
    EXPECT_EQ(MessageOf([&] { link_.OpenSerial("ttyDIDFWNoSuchPort"); }), "Socket was already open.");
    EXPECT_EQ(link_.Describe(), "TCP 127.0.0.1:" + listener_->PortText());
    SendFromDevice(device_, "N");
    std::uint8_t reply = 0;
    EXPECT_EQ(CommsRead(&link_, &reply, 1, 2000), 1);
}

TEST(DIDCommsSocketOpenTest, APortTextThatIsNoWholeNumberIsAConversionError) {
    CLoopbackListener listener;
    // The conversion is strict: a leading blank, a hexadecimal prefix, a fraction or a sign
    // without digits is refused just like plain letters.
    const char* rows[] = {"abc", "", "12x", "1.5", "0x10", " 80", "+", "-"};
    for (const char* port : rows) {
        CDIDComms link;
        try {
            link.OpenSocket("127.0.0.1", port);
            ADD_FAILURE() << "'" << port << "' was taken as a port";
        } catch (const CException& failure) {
            // Text that is no number must surface as std::invalid_argument; numbers outside the
            // port range are the link's own CException, as the next test shows.
            ADD_FAILURE() << "'" << port << "' must not fail as the link's own error: " << failure.what();
        } catch (const std::invalid_argument& failure) {
            EXPECT_EQ(std::string(failure.what()),
                      "'" + std::string(port) + "' is not a valid integer value");
        }
        EXPECT_FALSE(link.IsOpen()) << port;
        // The same link object is used again, so a conversion failure that left it half open would
        // make this call throw.
        EXPECT_NO_THROW(link.OpenSocket("127.0.0.1", listener.PortText()))
            << "after '" << port << "' the link must still be free to open";
        if (link.IsOpen()) {
            // Takes the connection off the listener's queue so that the eight rows do not pile up
            // there. The check above avoids waiting for a connection that was never made.
            listener.Accept();
        }
    }
}

TEST(DIDCommsSocketOpenTest, OpenFailuresLeaveTheLinkNotOpen) {
    // The address rows use this port too. If such an address were accepted, the connection would
    // be tried and the message would no longer be the one about IPv4.
    const CRefusingPort refusing;
    struct Row {
        const char* what;
        std::string address;
        std::string port;
        std::string cause; // the second line
    };
    const std::string refused = "127.0.0.1:" + refusing.PortText();
    // Begins with the closing quote, because the rows put the opening quote and the address in
    // front of it.
    const std::string notIpv4 = "' is not an IPv4 address such as 192.168.1.50.";
    const Row rows[] = {
        {"a refused connection", "127.0.0.1", refusing.PortText(),
         "The connection to " + refused + " was refused: that address answers, but nothing listens on port " +
             refusing.PortText() + ". Is it the interface's TCP port (10001 unless it was changed)?"},
        {"port 0", "127.0.0.1", "0", "0 is not a TCP port (1 to 65535)."},
        {"a number above the port range", "127.0.0.1", "65536", "65536 is not a TCP port (1 to 65535)."},
        {"a number far above the port range", "127.0.0.1", "99999999999",
         "99999999999 is not a TCP port (1 to 65535)."},
        {"a negative number", "127.0.0.1", "-1", "-1 is not a TCP port (1 to 65535)."},
        {"a host name", "localhost", refusing.PortText(), "'localhost" + notIpv4},
        {"three parts", "127.0.1", refusing.PortText(), "'127.0.1" + notIpv4},
        {"an IPv6 address", "::1", refusing.PortText(), "'::1" + notIpv4},
        {"an empty address", "", refusing.PortText(), "'" + notIpv4},
    };
    for (const auto& row : rows) {
        CDIDComms link;
        EXPECT_EQ(MessageOf([&] { link.OpenSocket(row.address, row.port); }),
                  "Opening Socket failed. Probably no device or port.\n" + row.cause)
            << row.what;
        EXPECT_FALSE(link.IsOpen()) << row.what;
        EXPECT_EQ(MessageOf([&] { link.Close(); }), "Closing failed: nothing was open.") << row.what;
    }
}

TEST(DIDCommsSocketOpenTest, APortNumberIsNeverCutDownToReachAnotherPort) {
    // 65536 + p would reach port p if the number were cut to 16 bits.
    CLoopbackListener listener;
    // With the listener on port 40000 this gives 105536, whose low 16 bits are 40000 again. A
    // shortened number would reach a live listener and connect, so the expected exception would be
    // missing.
    const auto wrapped = std::to_string(65536 + std::stoi(listener.PortText()));
    CDIDComms link;
    EXPECT_THROW(link.OpenSocket("127.0.0.1", wrapped), CException);
    EXPECT_FALSE(link.IsOpen());
}

} // namespace
