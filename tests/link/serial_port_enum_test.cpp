/*
 * Lists serial ports from a made-up system tree instead of the machine's own, so the results do
 * not depend on the hardware present. CFakeSystem creates a temporary root and fills it with files
 * and links; the fixture's SetUp describes real ports, placeholders and conflicting claims there,
 * and the tests pass the root to EnumSerialPorts. They check which ports are listed, in what order
 * and with what description and device ID, and also how null lists, a missing root and an empty
 * root are treated. An entry made in SetUp often matters only through its presence in, or absence
 * from, the expected table.
 */
#include "common/exception.h"
#include "link/serial_port_enum_linux.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// A throw-away tree of sys/, proc/ and dev/ laid out as the kernel lays them out.
class CFakeSystem {
public:
    CFakeSystem() {
        // mkdtemp writes the unique name over the six X's, so it needs a writable buffer of our
        // own.
        std::string pattern = (fs::temp_directory_path() / "didfw-sysroot-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
    }
    ~CFakeSystem() {
        // The overload with an error code does not throw for a file it cannot remove, and a
        // destructor must not let an exception out.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would remove the same tree a second time, and under the other object while it is
    // still in use.
    CFakeSystem(const CFakeSystem&) = delete;
    CFakeSystem& operator=(const CFakeSystem&) = delete;

    const fs::path& Root() const { return root_; }

    // Missing parent folders are made on the way, and a file that is already there is overwritten.
    void File(const std::string& path, const std::string& text) const {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    // Both arguments are relative to the root. The target is created as a folder first so that the
    // link does not dangle. Creating a link that exists already throws, which is why Port looks
    // before it adds a driver.
    void Link(const std::string& path, const std::string& target) const {
        fs::create_directories((root_ / path).parent_path());
        fs::create_directories(root_ / target);
        fs::create_directory_symlink(root_ / target, root_ / path);
    }

    // A tty class entry whose device has a driver.
    void Port(const std::string& name, const std::string& device, const std::string& driver) const {
        Link("sys/class/tty/" + name + "/device", device);
        // Two ports may share a device: ttyS1 and ttyS3 both sit on serial8250, and the second
        // call finds the driver link in place.
        if (!fs::exists(root_ / device / "driver")) {
            Link(device + "/driver", driver);
        }
    }

private:
    fs::path root_;
};

// No leading slash: appending an absolute path to root_ would replace the root and lead out of the
// tree. The expected device IDs put the slash in front.
constexpr const char* UsbHub = "sys/devices/pci0000:00/0000:00:14.0/usb1";

class SerialPortEnumTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string hub = UsbHub;
        // An FTDI adapter, with its USB product name.
        system_.File(hub + "/1-2/idVendor", "0403\n");
        // The line break at the end, as the kernel writes it, must not show up in the description.
        system_.File(hub + "/1-2/product", "FT232R USB UART\n");
        system_.File(hub + "/1-2/1-2:1.0/bInterfaceNumber", "00\n");
        // The device folder lies two levels below the one with the product file, so the
        // description has to be found by going up from the device.
        system_.Port("ttyUSB0", hub + "/1-2/1-2:1.0/ttyUSB0", "sys/bus/usb-serial/drivers/ftdi_sio");
        // A CDC modem without a product name: its interface text describes it.
        system_.File(hub + "/1-3/idVendor", "2341\n");
        system_.File(hub + "/1-3/1-3:1.0/bInterfaceNumber", "00\n");
        system_.File(hub + "/1-3/1-3:1.0/interface", "CDC Abstract Control Model\n");
        system_.Port("ttyACM0", hub + "/1-3/1-3:1.0", "sys/bus/usb/drivers/cdc_acm");
        // On-board UARTs, the second one named in capitals.
        // ttyS0 sits below the serial core's own port and controller devices, as on newer kernels.
        const std::string uart = "sys/devices/pnp0/00:04";
        // The driver right at this device is called "port" and the one above it "ctrl", both on
        // the serial-base bus. The expected description is "serial", from the pnp device above
        // them, while the device ID stays this deepest path.
        system_.Port("ttyS0", uart + "/00:04:0/00:04:0.0", "sys/bus/serial-base/drivers/port");
        system_.Link(uart + "/00:04:0/00:04:0.0/subsystem", "sys/bus/serial-base");
        system_.Link(uart + "/00:04:0/subsystem", "sys/bus/serial-base");
        system_.Link(uart + "/00:04:0/driver", "sys/bus/serial-base/drivers/ctrl");
        system_.Link(uart + "/subsystem", "sys/bus/pnp");
        system_.Link(uart + "/driver", "sys/bus/pnp/drivers/serial");
        system_.File("sys/class/tty/ttyS0/type", "4\n");
        system_.Port("TTYS4", "sys/devices/pnp0/00:05", "sys/bus/pnp/drivers/serial");
        system_.File("sys/class/tty/TTYS4/type", "4\n");
        // The 8250 driver's placeholders: unknown type, or neither port nor interrupt.
        system_.Port("ttyS1", "sys/devices/platform/serial8250", "sys/bus/platform/drivers/serial8250");
        system_.File("sys/class/tty/ttyS1/type", "0\n");
        // This port has no type file; the zeros in port and irq alone must keep it off the list.
        system_.Port("ttyS3", "sys/devices/platform/serial8250", "sys/bus/platform/drivers/serial8250");
        system_.File("sys/class/tty/ttyS3/port", "0x0\n");
        system_.File("sys/class/tty/ttyS3/irq", "0\n");
        // A virtual console (no device) and a device without a driver.
        system_.File("sys/class/tty/tty0/dev", "4:0\n");
        system_.Link("sys/class/tty/ttyXYZ/device", "sys/devices/virtual/orphan");

        // The kernel's lists.
        system_.File("proc/tty/driver/serial", "serinfo:1.0 driver revision:\n"
                                               "0: uart:16550A port:000003F8 irq:4 tx:0 rx:0\n"
                                               "1: uart:unknown port:000002F8 irq:3\n"
                                               "2: uart:16550A port:000003E8 irq:4 tx:0 rx:0\n"
                                               "4: uart:16550A port:000002E8 irq:3 tx:0 rx:0\n");
        // The fields are driver, node prefix, major number, minor range and type. The range 0-511
        // of ttyUSB admits ttyUSB10 but not ttyUSB999, and pts/0 is left out, its type being
        // pty:slave.
        system_.File("proc/tty/drivers", "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                                         "usbserial            /dev/ttyUSB   188 0-511 serial\n"
                                         "acm                  /dev/ttyACM   166 0-255 serial\n"
                                         "serial               /dev/ttyS       4 64-111 serial\n"
                                         "pty_slave            /dev/pts      136 0-1048575 pty:slave\n");
        // The nodes alone do not decide. ttyS5 has a node but no line in the serial driver's list
        // and is not expected; ttyS2 has a line with a known UART but no node and is. ttyUSBx has
        // no number after the prefix.
        for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyUSB999", "ttyUSBx",
                                 "ttyACM0", "ttyS0", "ttyS5", "pts/0"}) {
            system_.File(std::string("dev/") + node, "");
        }

        // The USB-serial drivers' ports with their products.
        const std::string usbSerial = "sys/bus/usb-serial/devices/";
        // ttyUSB0 already came from the tty class with its own product, so this second claim must
        // change neither its description nor its device ID.
        system_.Link(usbSerial + "ttyUSB0", hub + "/1-9/1-9:1.0/ttyUSB0");
        system_.File(hub + "/1-9/idVendor", "0403\n");
        system_.File(hub + "/1-9/product", "Claims a port that is known already\n");
        // The entry is in small letters while the node is ttyUSB1; they must still be matched, and
        // the list shows the node's spelling.
        system_.Link(usbSerial + "ttyusb1", hub + "/1-4/1-4:1.0/ttyUSB1");
        system_.File(hub + "/1-4/idVendor", "0403\n");
        system_.File(hub + "/1-4/product", "USB-RS485 Cable\n");
        // Two entries claim ttyUSB2 when case is ignored. The expected table takes the product and
        // device ID of the second one, below 1-6.
        system_.Link(usbSerial + "TTYUSB2", hub + "/1-5/1-5:1.0/ttyUSB2");
        system_.File(hub + "/1-5/idVendor", "0403\n");
        system_.File(hub + "/1-5/product", "Earlier claim\n");
        system_.Link(usbSerial + "ttyUSB2", hub + "/1-6/1-6:1.0/ttyUSB2");
        system_.File(hub + "/1-6/idVendor", "067b\n");
        system_.File(hub + "/1-6/product", "Later claim\n");
    }

    CFakeSystem system_;
};

// Two groups, each in its own order. The device ports come by character code, so TTYS4 precedes
// the names in small letters. The ports only the kernel knows come by driver prefix and then by
// number, so ttyUSB10 follows ttyUSB2.
TEST_F(SerialPortEnumTest, DevicePortsComeFirstThenPortsOnlyTheKernelKnows) {
    Names names;
    Names descriptions;
    Names deviceIds;
    EnumSerialPorts(&names, &descriptions, &deviceIds, system_.Root());

    // Device IDs are given as seen from the root, without the temporary folder's own path.
    const std::string hub = std::string("/") + UsbHub;
    struct Row {
        const char* name;
        const char* description;
        std::string deviceId;
    };
    const Row expected[] = {
        {"TTYS4", "serial", "/sys/devices/pnp0/00:05"},
        {"ttyACM0", "CDC Abstract Control Model", hub + "/1-3/1-3:1.0"},
        {"ttyS0", "serial", "/sys/devices/pnp0/00:04/00:04:0/00:04:0.0"},
        {"ttyUSB0", "FT232R USB UART", hub + "/1-2/1-2:1.0/ttyUSB0"},
        // Only the kernel knows these; ttyS4 is TTYS4 above, whatever the letter case.
        {"ttyS2", "", ""},
        {"ttyUSB1", "USB-RS485 Cable", hub + "/1-4/1-4:1.0/ttyUSB1"},
        {"ttyUSB2", "Later claim", hub + "/1-6/1-6:1.0/ttyUSB2"},
        {"ttyUSB10", "", ""},
    };
    // The loop below indexes the table and all three lists by the same number, so unequal sizes
    // must end the test here.
    ASSERT_EQ(names.size(), std::size(expected)) << ::testing::PrintToString(names);
    ASSERT_EQ(descriptions.size(), names.size());
    ASSERT_EQ(deviceIds.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], expected[i].name) << "entry " << i;
        EXPECT_EQ(descriptions[i], expected[i].description) << expected[i].name;
        EXPECT_EQ(deviceIds[i], expected[i].deviceId) << expected[i].name;
    }
}

TEST_F(SerialPortEnumTest, EachGivenListIsReplacedAndTheOthersAreLeftOut) {
    // Old content must go, not be added to: the size check below would see nine entries.
    Names descriptions{"left over"};
    EnumSerialPorts(nullptr, &descriptions, nullptr, system_.Root());
    Names names{"left over", "from before"};
    EnumSerialPorts(&names, nullptr, nullptr, system_.Root());
    ASSERT_EQ(names.size(), 8U);
    ASSERT_EQ(descriptions.size(), names.size());
    EXPECT_EQ(names.front(), "TTYS4");
    // The lists were fetched by separate calls, yet index 3 is ttyUSB0 in both, since the order
    // does not depend on which lists are asked for.
    EXPECT_EQ(descriptions[3], "FT232R USB UART");
}

// This root does not exist, and the next test shows that listing it throws. Silence here therefore
// means the call returned before touching it.
TEST(SerialPortEnumRootTest, NoListsMeansNothingIsRead) {
    EXPECT_NO_THROW(EnumSerialPorts(nullptr, nullptr, nullptr, "/nonexistent/didfw-root"));
}

TEST(SerialPortEnumRootTest, AnUnreadableRootThrowsAndChangesNoList) {
    Names names{"kept"};
    Names descriptions{"kept too"};
    // A plain try instead of EXPECT_THROW, because the message must be examined too: it has to
    // name the root.
    try {
        EnumSerialPorts(&names, &descriptions, nullptr, "/nonexistent/didfw-root");
        ADD_FAILURE() << "a root that is not there cannot be listed";
    } catch (const CException& failure) {
        EXPECT_NE(std::string(failure.what()).find("/nonexistent/didfw-root"), std::string::npos)
            << failure.what();
    }
    // The lists are replaced only once the listing has succeeded, so a caller keeps its previous
    // ports after a failure.
    EXPECT_EQ(names, Names{"kept"});
    EXPECT_EQ(descriptions, Names{"kept too"});
}

TEST(SerialPortEnumRootTest, ARootWithoutAnyOfTheSourcesHasNoPorts) {
    // The root exists but holds nothing. Unlike a missing root this is no error, and it empties
    // the lists.
    CFakeSystem empty;
    Names names{"left over"};
    Names deviceIds{"left over"};
    EXPECT_NO_THROW(EnumSerialPorts(&names, nullptr, &deviceIds, empty.Root()));
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(deviceIds.empty());
}

} // namespace
