#include "common/exception.h"
#include "common/update_messages.h"
#include "link/device_target.h"
#include "link/did_comms.h"
#include "link_test_support.h"

#include <stdexcept>
#include <sys/socket.h>

namespace {

TEST(DIDCommsTargetTest, OpenTakesTheLinkOfTheTargetsKindToItsAddress) {
    CPseudoTerminal terminal;
    CDIDComms serial;
    serial.Open(CDeviceTarget::Serial(terminal.Path()));
    EXPECT_EQ(serial.Describe(), "serial port " + terminal.Path());
    const std::uint8_t command[] = {'g', 's'};
    CommsWrite(&serial, command, 2);
    EXPECT_EQ(terminal.Received(2), "gs");

    CLoopbackListener listener;
    CDIDComms socket;
    socket.Open(CDeviceTarget::Tcp("127.0.0.1", listener.PortText()));
    const CFileDescriptor device = listener.Accept();
    EXPECT_EQ(socket.Describe(), "TCP 127.0.0.1:" + listener.PortText());
    CommsWrite(&socket, command, 2);
    char received[2] = {};
    // MSG_WAITALL holds the receive until both bytes are there, since TCP may deliver them
    // separately.
    ASSERT_EQ(::recv(device.Get(), received, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(received, 2), "gs");
}

TEST(DIDCommsTargetTest, TargetsThatCannotOpenFailAsTheirKindSaysAndLeaveTheLinkNotOpen) {
    const CRefusingPort refusing;
    struct Row {
        const char* what;
        CDeviceTarget target;
        std::string message;
    };
    const Row rows[] = {
        {"a port no device has", CDeviceTarget::Serial("ttyDIDFWNoSuchPort"),
         "Opening COM Port failed. Does COM port exist?"},
        {"a refused connection", CDeviceTarget::Tcp("127.0.0.1", refusing.PortText()),
         "Opening Socket failed. Probably no device or port."},
        {"an IPv6 address", CDeviceTarget::Tcp("::1", refusing.PortText()),
         "Opening Socket failed. Probably no device or port."},
        {"a kind of link there is none of", CDeviceTarget{"usb-hid", "0001"},
         "No kind of link is called \"usb-hid\"."},
    };
    for (const auto& row : rows) {
        CDIDComms link;
        // The kind's own first line; the cause follows on the next.
        const std::string message = MessageOf([&] { link.Open(row.target); });
        // A message without a line break, such as the one for "usb-hid", is compared whole,
        // because find then returns npos.
        EXPECT_EQ(message.substr(0, message.find('\n')), row.message) << row.what;
        EXPECT_FALSE(link.IsOpen()) << row.what;
        EXPECT_EQ(link.Describe(), "") << row.what;
    }

    CDIDComms link;
    // The conversion error passes through Open unchanged.
    EXPECT_THROW(link.Open(CDeviceTarget::Tcp("127.0.0.1", "ten")), std::invalid_argument);
    EXPECT_FALSE(link.IsOpen());
}

TEST(DIDCommsTargetTest, OnlyASerialTargetAsksForItsPreparationFirst) {
    EXPECT_EQ(CDeviceTarget::Serial("ttyUSB0").Preparation(), UpdateMessages::kSerialPreparation);
    EXPECT_EQ(CDeviceTarget::Tcp("10.0.0.5", "10001").Preparation(), "");
    // An unknown kind gives an empty text here and fails in Open instead. The extra parentheses
    // keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ((CDeviceTarget{"usb-hid", "0001"}.Preparation()), "");
}

// The USB interface's checks (KESTA Setup closed, the interface plugged in) would send the user of a
// network interface to look at the wrong things.
TEST(DIDCommsTargetTest, OnlyASerialTargetGetsTheUSBInterfacesHintAfterAFailedOpen) {
    EXPECT_EQ(CDeviceTarget::Serial("ttyUSB0").OpenFailedHint(), UpdateMessages::kOpenLinkHint);
    EXPECT_EQ(CDeviceTarget::Tcp("10.0.0.5", "10001").OpenFailedHint(), "");
    EXPECT_EQ((CDeviceTarget{"usb-hid", "0001"}.OpenFailedHint()), "");
}

} // namespace
