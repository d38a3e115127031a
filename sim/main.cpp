#include "sim/sim_command_line.h"
#include "sim/sim_server.h"
#include "sim/sim_site.h"
#include "sim/verify_command.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    CSimCommandLine commandLine;
    try {
        commandLine.Parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return commandLine.Exit(error);
    }
    for (const std::string& note : commandLine.Notes()) {
        std::cerr << "didfw-sim: " << note << std::endl;
    }
    try {
        if (commandLine.IsVerify()) {
            return RunVerify(commandLine.VerifyFlash(), commandLine.VerifyImage(), std::cout, std::cerr);
        }
        if (commandLine.Devices().size() > 1) {
            return RunSimSite(commandLine.Devices(), std::cout, std::cerr);
        }
        CSimServer server(commandLine.Devices().front());
        std::cout << server.ReadyLine() << std::endl;
        return server.Run(std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "didfw-sim: " << error.what() << std::endl;
        return 1;
    }
}
