// didfw.exe's link under Wine against didfw-sim: a COM port that is the simulator's pseudo-terminal, a TCP
// connection on loopback, and the serial port list from Wine's registry.

#include "support/simulator_process.h"
#include "support/temporary_folder.h"
#include "support/wine_session.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Windows programs end their lines with CR LF.
std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

class LinkWin32Test : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }

    CProcessResult Didfw(const std::vector<std::string>& arguments) const {
        return wine_.Run(didfw_, arguments, std::chrono::seconds(120));
    }

    void ExpectFlashHoldsTheSampleImage() const {
        const CProcessResult run =
            RunSimulator({"verify", "--flash", Path("flash"), "--image", DIDFW_SAMPLE_IMAGE});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    }

    CTemporaryFolder folder_;
    CWineSession wine_;
    fs::path didfw_{DIDFW_EXE_PATH};
};

TEST_F(LinkWin32Test, UpdateThroughAComPortThatIsTheSimulatorsPseudoTerminal) {
    // At the interface's own rate, so that the per-byte time-outs meet a line with a speed.
    CSimulatorProcess sim({"--pty", Path("ttyDID"), "--baud", "38400", "--flash", Path("flash")});
    wine_.MapComPort(9, fs::canonical(sim.PtyPath()));
    const CProcessResult run = Didfw({"update", "--serial", "COM9"});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    ExpectFlashHoldsTheSampleImage();
}

// The read of the answer returns empty once its time-out has passed, and the load gives up with its message.
TEST_F(LinkWin32Test, ADeviceThatDoesNotAnswerOnTheComPortFailsTheUpdate) {
    CSimulatorProcess sim({"--pty", Path("ttyDID"), "--fault-silent-step", "GLDN", "--flash", Path("flash")});
    // A port of its own: the test cases share the prefix and may run at the same time.
    wine_.MapComPort(8, fs::canonical(sim.PtyPath()));
    const CProcessResult run = Didfw({"update", "--serial", "COM8"});
    EXPECT_EQ(run.exitStatus, 5) << "the device failed";
    EXPECT_NE(run.err.find("Target system firmware loader access attempt failed. Aborting."),
              std::string::npos)
        << run.err;
}

TEST_F(LinkWin32Test, UpdateThroughATcpConnection) {
    CSimulatorProcess sim({"--tcp", "127.0.0.1:0", "--once", "--flash", Path("flash")});
    const CProcessResult run = Didfw({"update", "--ip", "127.0.0.1", "--port", sim.TcpPort()});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(sim.WaitExit(std::chrono::seconds(10)), 0) << sim.Errors();
    ExpectFlashHoldsTheSampleImage();
}

TEST_F(LinkWin32Test, AComPortThatIsNotThereFailsWithTheLinksMessage) {
    const CProcessResult run = Didfw({"update", "--serial", "COM42"});
    EXPECT_EQ(run.exitStatus, 4) << "the link was not opened";
    EXPECT_NE(WithoutCarriageReturns(run.err).find(
                  "didfw: Opening COM Port failed. Does COM port exist?\nThere is no port COM42. On Windows "
                  "USB serial ports are named COM3, COM4 and the like (the Device Manager lists them under "
                  "Ports); is the interface plugged in?\n"),
              std::string::npos)
        << run.err;
}

// Wine's WMI has no Win32_SerialPort, and Wine lists in SERIALCOMM only the ports it made when its server
// started; a USB-serial driver would list its port there and under its own device key, as the test does.
class RegistryPort {
public:
    RegistryPort(const CWineSession& wine, std::vector<std::string> add, std::vector<std::string> remove)
        : wine_(wine), remove_(std::move(remove)) {
        Reg(add);
    }
    ~RegistryPort() { Reg(remove_); }
    RegistryPort(const RegistryPort&) = delete;
    RegistryPort& operator=(const RegistryPort&) = delete;

private:
    void Reg(const std::vector<std::string>& arguments) const {
        const CProcessResult run = wine_.Run("reg", arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    }

    const CWineSession& wine_;
    std::vector<std::string> remove_;
};

// COM12 through a USB-serial adapter of the FTDI driver, COM9 and COM2 without a description.
TEST_F(LinkWin32Test, ThePortListShowsEachPortOnceByNumberInTextAndJson) {
    const std::string map = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    const std::string device = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+DIDFW12A";
    std::vector<std::unique_ptr<RegistryPort>> ports;
    for (const std::string port : {"COM12", "COM9", "COM2"}) {
        const std::string value = "\\Device\\DIDFWSerial" + port;
        ports.push_back(std::make_unique<RegistryPort>(
            wine_, std::vector<std::string>{"add", map, "/v", value, "/d", port, "/f"},
            std::vector<std::string>{"delete", map, "/v", value, "/f"}));
    }
    const RegistryPort described(
        wine_, {"add", device + "\\0000", "/v", "FriendlyName", "/d", "USB Serial Port (COM12)", "/f"},
        {"delete", device, "/f"});

    const CProcessResult text = Didfw({"ports"});
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    std::vector<std::string> lines;
    std::istringstream listed(WithoutCarriageReturns(text.out));
    for (std::string line; std::getline(listed, line);) {
        lines.push_back(line);
    }
    // Wine lists ports of its own as well; ours come in this order and read so.
    std::vector<std::string> ours;
    std::ranges::copy_if(lines, std::back_inserter(ours), [](const std::string& line) {
        return line == "COM2" || line == "COM9" || line.rfind("COM12", 0) == 0;
    });
    EXPECT_EQ(ours, (std::vector<std::string>{"COM2", "COM9", "COM12: USB Serial Port"})) << text.out;
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.ends_with(":")) << "a port without a description is its name alone: " << line;
    }

    const CProcessResult json = Didfw({"ports", "--json"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    std::vector<std::string> names;
    for (const auto& port : nlohmann::json::parse(json.out)) {
        names.push_back(port["name"]);
    }
    std::vector<std::string> textNames;
    for (const std::string& line : lines) {
        textNames.push_back(line.substr(0, line.find(':')));
    }
    EXPECT_EQ(names, textNames) << "the same order in both";
}

// A port written as a line of the list begins, or in the device form, is the port.
TEST_F(LinkWin32Test, APortWrittenWithAColonOrAsADeviceIsThePort) {
    for (const std::string written : {"COM41:", "\\\\.\\COM41"}) {
        const CProcessResult run = Didfw({"version", "--serial", written});
        EXPECT_EQ(run.exitStatus, 4) << written << run.err;
        EXPECT_NE(WithoutCarriageReturns(run.err).find("Opening COM41\xE2\x80\xA6\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("There is no port COM41. "), std::string::npos) << run.err;
    }
}

} // namespace
