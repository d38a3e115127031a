/*
 * Runs the UDP server against a plain test socket on the loopback address. The server calls its
 * handler on its own listener thread, so the results cross to the test thread through a mutex or
 * an atomic, and the test thread polls for them with a limit. Whatever the handler uses is
 * declared before the server, so that it is still there while the listener runs. The cases cover
 * delivery, sending, error kinds, stopping and a handler that throws.
 */
#include "discovery/udp_server.h"
#include "test_udp_socket.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct TDelivered {
    std::vector<std::uint8_t> data;
    std::string peerIP;
    std::uint16_t peerPort = 0;
};

// Collects what the server's listener hands over, for the test thread to wait on.
class CDeliveries {
public:
    CUDPServer::ReadHandler Handler() {
        // Runs on the listener thread. The bytes are copied because a span owns nothing and its
        // buffer need not outlast the call.
        return [this](std::span<const std::uint8_t> data, const std::string& peerIP, std::uint16_t peerPort) {
            const std::lock_guard lock(mutex_);
            delivered_.push_back({{data.begin(), data.end()}, peerIP, peerPort});
        };
    }
    // Waits until count datagrams were delivered or a generous limit passes.
    std::vector<TDelivered> WaitFor(std::size_t count) {
        // At most 500 rounds of 10 ms, about five seconds. Count takes the mutex and releases it
        // each round, which lets the handler in; holding it around the loop would deadlock. After
        // the limit the list may be shorter than asked for, so callers check its size.
        for (int attempt = 0; attempt < 500 && Count() < count; ++attempt) {
            std::this_thread::sleep_for(milliseconds(10));
        }
        const std::lock_guard lock(mutex_);
        return delivered_;
    }
    std::size_t Count() {
        const std::lock_guard lock(mutex_);
        return delivered_.size();
    }

private:
    std::mutex mutex_;
    std::vector<TDelivered> delivered_;
};

TEST(UDPServerTest, DeliversEachDatagramWithItsSender) {
    CDeliveries deliveries;
    CUDPServer server(deliveries.Handler());
    ASSERT_NE(server.LocalPort(), 0);
    const CTestUDPSocket peer("127.0.0.1");

    const std::vector<std::uint8_t> small = {0x00, 0x01, 0x00, 0xF7};
    // 9000 bytes are well beyond a usual Ethernet frame. The pattern steps by 7 modulo 256, so
    // index 37 holds 3 (259 - 256), and a shifted or cut datagram would not compare equal.
    std::vector<std::uint8_t> large(9000);
    for (std::size_t index = 0; index < large.size(); ++index) {
        large[index] = static_cast<std::uint8_t>(index * 7);
    }
    peer.SendTo("127.0.0.1", server.LocalPort(), small);
    peer.SendTo("127.0.0.1", server.LocalPort(), large);

    const auto delivered = deliveries.WaitFor(2);
    // An ASSERT, since the lines below index the list. They also expect the order of sending.
    ASSERT_EQ(delivered.size(), 2U);
    EXPECT_EQ(delivered[0].data, small);
    EXPECT_EQ(delivered[1].data, large) << "a datagram larger than any reply arrives whole";
    for (const TDelivered& datagram : delivered) {
        EXPECT_EQ(datagram.peerIP, "127.0.0.1");
        EXPECT_EQ(datagram.peerPort, peer.Port());
    }
}

TEST(UDPServerTest, SendsFromItsOwnPort) {
    CDeliveries deliveries;
    CUDPServer server(deliveries.Handler());
    const CTestUDPSocket peer("127.0.0.1");
    const std::vector<std::uint8_t> probe = {0x00, 0x01, 0x00, 0xF6};
    server.SendBuffer("127.0.0.1", peer.Port(), probe);
    // The peer's port was chosen by the system when it was bound, so the probe has a receiver
    // before it is sent.
    const auto received = peer.Receive(milliseconds(5000));
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->data, probe);
    EXPECT_EQ(received->senderPort, server.LocalPort()) << "replies must come back to the listening socket";
}

TEST(UDPServerTest, SendErrorsKeepTheirKinds) {
    CDeliveries deliveries;
    CUDPServer server(deliveries.Handler());
    const std::vector<std::uint8_t> probe = {0x00, 0x01, 0x00, 0xF6};
    // Text that is no dotted address and an octet above 255 are both bad arguments, a different
    // exception from a refusal by the system.
    EXPECT_THROW(server.SendBuffer("not an address", 30718, probe), std::invalid_argument);
    EXPECT_THROW(server.SendBuffer("10.0.0.256", 30718, probe), std::invalid_argument);
    // Port 0 is refused by the system before anything leaves the machine.
    EXPECT_THROW(server.SendBuffer("127.0.0.1", 0, probe), std::system_error);
}

TEST(UDPServerTest, StopEndsTheListenerAndNothingIsDeliveredAfterIt) {
    CDeliveries deliveries;
    CUDPServer server(deliveries.Handler());
    const CTestUDPSocket peer("127.0.0.1");
    const std::vector<std::uint8_t> datagram = {1, 2, 3};

    peer.SendTo("127.0.0.1", server.LocalPort(), datagram);
    // Shows first that delivery works; without it, a count that stays the same after Stop would
    // prove nothing.
    ASSERT_EQ(deliveries.WaitFor(1).size(), 1U);

    server.Stop(); // returns only once the listener thread has ended
    peer.SendTo("127.0.0.1", server.LocalPort(), datagram);
    // Leaves time for a wrong delivery to arrive. The count must remain at the one from before the
    // stop.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(deliveries.Count(), 1U);
    server.Stop(); // a second stop is harmless
}

TEST(UDPServerTest, AThrowingHandlerDropsOnlyThatDatagram) {
    // Atomic because the listener thread counts while the test thread reads.
    std::atomic<int> calls = 0;
    CUDPServer server([&](std::span<const std::uint8_t>, const std::string&, std::uint16_t) {
        // The increment comes before the throw, so the refused datagram is counted too, and the
        // second call passes.
        if (++calls == 1) {
            throw std::runtime_error("first datagram refused");
        }
    });
    const CTestUDPSocket peer("127.0.0.1");
    const std::vector<std::uint8_t> datagram = {1};
    peer.SendTo("127.0.0.1", server.LocalPort(), datagram);
    peer.SendTo("127.0.0.1", server.LocalPort(), datagram);
    // Ends as soon as the second datagram is handled; if the exception had ended the listener,
    // calls would stay at 1 until the limit.
    for (int attempt = 0; attempt < 500 && calls < 2; ++attempt) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(calls.load(), 2) << "the listener goes on after a handler failure";
}

} // namespace
