#pragma once

#include "sim/sim_options.h"

#include <CLI/CLI.hpp>
#include <string>

// didfw-sim's command line: the simulator's options, and the verify subcommand.
class CSimCommandLine {
public:
    CSimCommandLine();

    // Throws CLI::ParseError (help included); hand it to Exit.
    void Parse(int argc, char** argv);
    int Exit(const CLI::ParseError& error) { return app_.exit(error); }

    bool IsVerify() const { return verify_->parsed(); }
    const SSimOptions& Options() const { return options_; }
    const std::string& VerifyFlash() const { return verifyFlash_; }
    const std::string& VerifyImage() const { return verifyImage_; }

private:
    void Check() const;

    CLI::App app_;
    CLI::App* verify_ = nullptr;
    SSimOptions options_;
    std::string verifyFlash_;
    std::string verifyImage_;
};
