// The link and the loader built for Windows, run under Wine by the Linux-side tests (tests/windows) against
// didfw-sim, before and besides didfw.exe:
//   link_load_probe serial COMn IMAGE        loads IMAGE through the serial port
//   link_load_probe tcp ADDRESS PORT IMAGE   loads IMAGE through a TCP connection
//   link_load_probe ports                    writes the serial port list, "NAME|DESCRIPTION|DEVICE ID" a line
// Exit status 0 when it worked, 1 with the CException's text on standard error, 2 for any other failure.

#include "common/exception.h"
#include "link/did_comms.h"
#include "link/serial_port_enum.h"
#include "loader/load_sequence.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Load(CDIDComms& link, const char* imagePath) {
    std::ifstream image(imagePath, std::ios::binary);
    if (!image) {
        throw std::runtime_error(std::string("cannot read ") + imagePath);
    }
    LoadFirmware(CommsRead, &link, CommsWrite, &link, nullptr, nullptr, image);
    link.WaitUntilDelivered();
    link.Close();
}

int Run(const std::vector<std::string_view>& arguments) {
    if (arguments.size() == 3 && arguments[0] == "serial") {
        CDIDComms link;
        link.OpenSerial(std::string(arguments[1]));
        Load(link, arguments[2].data());
        return 0;
    }
    if (arguments.size() == 4 && arguments[0] == "tcp") {
        CDIDComms link;
        link.OpenSocket(std::string(arguments[1]), std::string(arguments[2]));
        Load(link, arguments[3].data());
        return 0;
    }
    if (arguments.size() == 1 && arguments[0] == "ports") {
        std::vector<std::string> names;
        std::vector<std::string> descriptions;
        std::vector<std::string> deviceIds;
        EnumSerialPorts(&names, &descriptions, &deviceIds);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::cout << names[i] << '|' << descriptions[i] << '|' << deviceIds[i] << '\n';
        }
        return 0;
    }
    std::cerr << "usage: link_load_probe serial COMn IMAGE | tcp ADDRESS PORT IMAGE | ports\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const CException& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "unexpected: " << error.what() << std::endl;
        return 2;
    }
}
