/*
 * Checks that the simulator answers a discovery broadcast on a real network interface, with the
 * right content, address and port. CNamespacePair builds two joined network namespaces through the
 * ip tool, the simulator starts in one, and ProbeFrom sends from the other and brings back the
 * first answer. The test is skipped without root or when the namespaces cannot be made.
 */
#include "support/simulator_process.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

// Two network namespaces joined by a veth pair, made for one test and removed with it: the simulator runs in
// one, the probing side in the other, so that a broadcast never leaves them.
class CNamespacePair {
public:
    CNamespacePair() {
        // The process number keeps test processes that run side by side apart. Five digits at most
        // also keep interface names short: "vsd99999" has 8 characters, and Linux allows 15.
        const std::string id = std::to_string(::getpid() % 100000);
        device_ = "didfw-sim-" + id;
        probe_ = "didfw-probe-" + id;
        const std::string deviceEnd = "vsd" + id;
        const std::string probeEnd = "vsp" + id;
        // The chain stops at the first command that fails and leaves ok_ false. Loopback is down
        // in a new namespace, and the simulator needs it for its TCP port on 127.0.0.1.
        ok_ = Run("ip netns add " + device_) && Run("ip netns add " + probe_) &&
              Run("ip link add " + deviceEnd + " netns " + device_ + " type veth peer name " + probeEnd +
                  " netns " + probe_) &&
              Run("ip -n " + device_ + " addr add 10.213.77.1/24 broadcast 10.213.77.255 dev " + deviceEnd) &&
              Run("ip -n " + probe_ + " addr add 10.213.77.2/24 broadcast 10.213.77.255 dev " + probeEnd) &&
              Run("ip -n " + device_ + " link set " + deviceEnd + " up") &&
              Run("ip -n " + probe_ + " link set " + probeEnd + " up") &&
              Run("ip -n " + device_ + " link set lo up");
    }
    // Runs after a partly failed setup too; a delete that finds nothing just fails quietly. The
    // veth pair goes away with its namespaces.
    ~CNamespacePair() {
        Run("ip netns del " + device_);
        Run("ip netns del " + probe_);
    }
    // A copy would delete the same namespaces a second time.
    CNamespacePair(const CNamespacePair&) = delete;
    CNamespacePair& operator=(const CNamespacePair&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Device() const { return device_; }
    const std::string& Probe() const { return probe_; }

private:
    static bool Run(const std::string& command) {
        return std::system((command + " 2>/dev/null").c_str()) == 0;
    }

    std::string device_;
    std::string probe_;
    bool ok_ = false;
};

// Stays at empty strings and port 0 when no answer came.
struct SAnswer {
    std::string payload;
    std::string sender;
    std::uint16_t senderPort = 0;
};

// Broadcasts the probe from inside the namespace, on a thread of its own so that the test process stays
// where it is, and returns the first answer within a second.
SAnswer ProbeFrom(const std::string& netns, const std::string& probe) {
    SAnswer answer;
    std::thread prober([&] {
        // setns moves only the calling thread, and that thread ends with the probe.
        const int space = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (space < 0 || ::setns(space, CLONE_NEWNET) != 0) {
            return;
        }
        ::close(space);
        // A socket belongs to the namespace in which it is created, so it must come after setns.
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Without SO_BROADCAST the kernel refuses to send to a broadcast address.
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
        timeval wait{1, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(30718);
        ::inet_pton(AF_INET, "10.213.77.255", &target.sin_addr);
        ::sendto(socket, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target);
        char buffer[64];
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        const auto got =
            ::recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &length);
        if (got > 0) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
            // The received length is passed on because the payload contains zero bytes.
            answer = {std::string(buffer, static_cast<std::size_t>(got)), text, ntohs(sender.sin_port)};
        }
        ::close(socket);
    });
    prober.join();
    return answer;
}

TEST(SimDiscoveryNamespaces, AnswersABroadcastProbeFromItsOwnAddressAndPort) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making network namespaces needs root";
    }
    CNamespacePair spaces;
    if (!spaces.Ok()) {
        GTEST_SKIP() << "ip netns and veth are not available here";
    }
    // Declared after the namespaces, so the simulator is destroyed before they are.
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--discovery", "--mac", "00:20:4a:aa:bb:cc"},
                          {"ip", "netns", "exec", spaces.Device()});
    EXPECT_EQ(sim.Field("discovery"), "0.0.0.0:30718");

    // A probe ending in F5 must stay unanswered, which costs the full second of waiting; F6 is
    // answered with F7.
    EXPECT_EQ(ProbeFrom(spaces.Probe(), std::string("\x00\x01\x00\xF5", 4)).payload, "");
    const auto answer = ProbeFrom(spaces.Probe(), std::string("\x00\x01\x00\xF6", 4));
    ASSERT_EQ(answer.payload.size(), 30U);
    EXPECT_EQ(static_cast<std::uint8_t>(answer.payload[3]), 0xF7);
    // The last six of the 30 bytes are the hardware address given on the command line.
    EXPECT_EQ(answer.payload.substr(24), std::string("\x00\x20\x4a\xaa\xbb\xcc", 6));
    EXPECT_EQ(answer.sender, "10.213.77.1");
    EXPECT_EQ(answer.senderPort, 30718);
    EXPECT_EQ(sim.Stop(), 0);
}

} // namespace
