// The TCP link on Windows against a device of the test's own on 127.0.0.1, made with Winsock.

#include "common/exception.h"
#include "link/did_comms.h"
#include "link_test_support.h"

#include <array>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace {

// Owns one Winsock handle and closes it when destroyed. Copying is deleted because two holders of
// the same handle would close it twice, and by then Windows may have given that number to another
// socket.
class CSocketHolder {
public:
    explicit CSocketHolder(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
    ~CSocketHolder() { Reset(); }
    CSocketHolder(const CSocketHolder&) = delete;
    CSocketHolder& operator=(const CSocketHolder&) = delete;

    SOCKET Get() const { return socket_; }
    void Reset() {
        if (socket_ != INVALID_SOCKET) {
            ::closesocket(socket_);
            // Marks the handle as closed, so a connection a test has already ended is not closed a
            // second time when the holder is destroyed.
            socket_ = INVALID_SOCKET;
        }
    }

private:
    SOCKET socket_;
};

// The device's end: a socket on 127.0.0.1 at a port the system chooses, listening or only bound (then a
// connection to it is refused).
class CLoopbackDevice {
public:
    // A receiveBuffer of 0 leaves the system's size in place. With listen set to false the port is
    // still bound, so it stays taken for the device's lifetime.
    explicit CLoopbackDevice(bool listen = true, int receiveBuffer = 0) {
        WSADATA data{};
        // No other Winsock call works before this one succeeds, so it comes ahead of the first
        // socket.
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw std::runtime_error("WSAStartup failed");
        }
        listener_ = std::make_unique<CSocketHolder>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        // Set on the listener before it listens, because an accepted connection takes over the
        // listener's options, and the window is agreed while connecting.
        if (receiveBuffer > 0) {
            ::setsockopt(listener_->Get(), SOL_SOCKET, SO_RCVBUF,
                         reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
        }
        // The port stays zero here, which asks bind for a free one. getsockname then writes the
        // chosen port back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (::bind(listener_->Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(listener_->Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            (listen && ::listen(listener_->Get(), 1) != 0)) {
            throw std::runtime_error("the loopback device could not listen");
        }
        port_ = std::to_string(::ntohs(address.sin_port));
    }
    ~CLoopbackDevice() {
        // The sockets are closed by hand because members are destroyed only after this body has
        // run, which would put closesocket behind WSACleanup.
        connection_.reset();
        listener_.reset();
        ::WSACleanup();
    }
    CLoopbackDevice(const CLoopbackDevice&) = delete;
    CLoopbackDevice& operator=(const CLoopbackDevice&) = delete;

    const std::string& Port() const { return port_; }

    // Blocks until a connection is there, so the link has to connect first. The listen queue
    // completes that connection without accept, which is why one thread can play both ends.
    void Accept() {
        connection_ = std::make_unique<CSocketHolder>(::accept(listener_->Get(), nullptr, nullptr));
    }

    void Send(const std::string& bytes) {
        // A failed ASSERT leaves only this function; the test that called it goes on.
        ASSERT_EQ(::send(connection_->Get(), bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }

    // Up to count bytes, as they come within two seconds.
    std::string Receive(std::size_t count) {
        std::string bytes;
        while (bytes.size() < count) {
            fd_set readable{};
            FD_ZERO(&readable);
            FD_SET(connection_->Get(), &readable);
            // The limit applies to each wait and starts anew after every chunk. Windows ignores
            // select's first argument, hence the 0.
            timeval limit{2, 0};
            if (::select(0, &readable, nullptr, nullptr, &limit) != 1) {
                break;
            }
            // Asks only for what is still missing: with 2 of 5 bytes here, there is room for 3, so
            // the result never exceeds count.
            std::vector<char> chunk(count - bytes.size());
            const int got = ::recv(connection_->Get(), chunk.data(), static_cast<int>(chunk.size()), 0);
            // Zero is an orderly end and a negative value an error. Both return what came so far,
            // and the caller's comparison then shows the shortfall.
            if (got <= 0) {
                break;
            }
            bytes.append(chunk.data(), static_cast<std::size_t>(got));
        }
        return bytes;
    }

    void Close() { connection_->Reset(); }

    // Closes with a reset instead of an orderly end, as a device that crashes does.
    void Reset() {
        // Linger switched on with zero seconds makes closesocket drop the connection at once with
        // a reset.
        const linger abort{1, 0};
        ::setsockopt(connection_->Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                     sizeof abort);
        connection_->Reset();
    }

private:
    std::unique_ptr<CSocketHolder> listener_;
    std::unique_ptr<CSocketHolder> connection_;
    std::string port_;
};

// Holds a link and the device it talks to. Tests call Connect first, since device_ is empty until
// then.
class TcpLinkWin32Test : public ::testing::Test {
protected:
    void Connect(int receiveBuffer = 0) {
        device_.emplace(true, receiveBuffer);
        // The device must be listening before the link connects, and the connection must be
        // pending before Accept, so these steps cannot change places.
        link_.OpenSocket("127.0.0.1", device_->Port());
        device_->Accept();
    }

    std::optional<CLoopbackDevice> device_;
    // Declared after device_, so the link is destroyed first, while the device's end still exists.
    CDIDComms link_;
};

TEST_F(TcpLinkWin32Test, BytesTravelBothWaysAndAReadReturnsWhatOneReceiveGives) {
    Connect();
    EXPECT_EQ(link_.Describe(), "TCP 127.0.0.1:" + device_->Port());
    const std::uint8_t command[] = {'g', 's', 'e', 't', 'M'};
    CommsWrite(&link_, command, 5);
    EXPECT_EQ(device_->Receive(5), "gsetM");

    // Two bytes are sent where five are asked for: the read must return 2 without waiting for the
    // rest, and the x bytes show that nothing behind them was touched.
    device_->Send("3.");
    std::array<std::uint8_t, 5> buffer{'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 5, 5000), 2);
    EXPECT_EQ(Text(buffer.data(), 5), "3.xxx");
}

TEST_F(TcpLinkWin32Test, NothingInTimeAndAnEndedConnectionBothReadAsZero) {
    Connect();
    std::array<std::uint8_t, 3> buffer{'x', 'x', 'x'};
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 3, 100), 0) << "nothing came";
    device_->Close();
    // The return value is the same as for a time-out, so a caller cannot tell the two apart by it.
    EXPECT_EQ(CommsRead(&link_, buffer.data(), 3, 5000), 0) << "the device closed";
    EXPECT_EQ(Text(buffer.data(), 3), "xxx");
}

// A device that crashes resets the connection. (A read after a reset is an error on Windows and an end
// of the connection under Wine, so it is not looked at here.)
TEST_F(TcpLinkWin32Test, AResetTellsThatTheEndWasNotTakenAndFailsTheNextWrite) {
    Connect();
    device_->Reset();
    EXPECT_EQ(
        MessageOf([&] { link_.WaitUntilDelivered(); }),
        "The end of the update may not have reached the device: the device closed the connection before "
        "taking it. The new firmware may not be active; run the same update again to complete it.");
    const std::uint8_t command[] = {'C', 'C'};
    EXPECT_THROW(CommsWrite(&link_, command, 2), std::system_error);
}

// A device that ends the connection in order after the bytes arrived took them.
TEST_F(TcpLinkWin32Test, AnOrderlyEndAfterTheBytesArrivedIsADelivery) {
    Connect();
    const std::uint8_t command[] = {'C', 'C'};
    CommsWrite(&link_, command, 2);
    // Taking the bytes before closing matters: Windows answers a close with unread data by a
    // reset, which would turn this into the case of the test above.
    EXPECT_EQ(device_->Receive(2), "CC");
    device_->Close();
    EXPECT_EQ(MessageOf([&] { link_.WaitUntilDelivered(); }), "(nothing thrown)");
}

// The device never receives, so its small buffer fills up and the rest of the block has nowhere to
// go. The write must then give up by its time-out instead of hanging.
TEST_F(TcpLinkWin32Test, ABlockTheDeviceNeverTakesFailsWithAnErrorOfTheSystem) {
    Connect(4096);
    std::uint8_t ignored = 0;
    ASSERT_EQ(CommsRead(&link_, &ignored, 1, 100), 0) << "sets the time-out of the writes";
    // 16 MiB, meant to be far more than the buffers of both ends take in, so the write cannot
    // finish by buffering alone.
    const std::vector<std::uint8_t> block(std::size_t{16} * 1024 * 1024, 'S');
    EXPECT_THROW(CommsWrite(&link_, block.data(), static_cast<std::int32_t>(block.size())),
                 std::system_error);
}

TEST(TcpLinkWin32OpenTest, FailuresToConnectGiveTheLinksMessageAndTheCause) {
    // Bound but not listening: it keeps the port from being taken by another program while the
    // rows expect a refusal there.
    const CLoopbackDevice refusing(false);
    struct Row {
        const char* what;
        std::string address;
        std::string port;
        std::string message;
    };
    const std::string failed = "Opening Socket failed. Probably no device or port.\n";
    const Row rows[] = {
        {"a port nothing listens on", "127.0.0.1", refusing.Port(),
         failed + "The connection to 127.0.0.1:" + refusing.Port() +
             " was refused: that address answers, but nothing listens on port " + refusing.Port() +
             ". Is it the interface's TCP port (10001 unless it was changed)?"},
        {"an address that is no IPv4 address", "::1", refusing.Port(),
         failed + "'::1' is not an IPv4 address such as 192.168.1.50."},
        {"a port that is no TCP port", "127.0.0.1", "70000",
         failed + "70000 is not a TCP port (1 to 65535)."},
    };
    for (const auto& row : rows) {
        CDIDComms link;
        EXPECT_EQ(MessageOf([&] { link.OpenSocket(row.address, row.port); }), row.message) << row.what;
        EXPECT_FALSE(link.IsOpen()) << row.what;
    }
    CDIDComms link;
    // A port that is no number at all is reported by another exception type than 70000, which is a
    // number but out of range.
    EXPECT_THROW(link.OpenSocket("127.0.0.1", "ten"), std::invalid_argument);
    EXPECT_FALSE(link.IsOpen());
}

} // namespace
