#pragma once

#include "sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// didfw-sim's command line: the simulator's options, and the verify subcommand.
class CSimCommandLine {
public:
    CSimCommandLine();

    // Throws CLI::ParseError (help and version included); hand it to Exit.
    void Parse(int argc, char** argv);
    // Prints what the error says; returns the exit status: 0 for --help and --version, else 2.
    int Exit(const CLI::ParseError& error);

    bool IsVerify() const { return verify_->parsed(); }
    const SSimOptions& Options() const { return options_; }
    // Every device to serve: one, or --count of them with their own ports, files and --device settings.
    const std::vector<SSimOptions>& Devices() const { return devices_; }
    const std::string& VerifyFlash() const { return verifyFlash_; }
    const std::string& VerifyImage() const { return verifyImage_; }
    // One line each for the old spellings the command line used, with their new ones.
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    // A command line that only changes the options of one device of a site, starting from base.
    explicit CSimCommandLine(const SSimOptions& base);
    void AddOptions();
    void Check() const;
    void MakeDevices();

    CLI::App app_;
    CLI::App* verify_ = nullptr;
    SSimOptions options_;
    unsigned count_ = 1;
    std::vector<std::string> deviceSettings_;
    std::vector<SSimOptions> devices_;
    std::vector<std::string> notes_;
    std::string verifyFlash_;
    std::string verifyImage_;
};
