#pragma once

#include "cli/console.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <span>
#include <string>
#include <vector>

// What a command runs with once didfw's command line has been read.
struct SCommandRun {
    const CLI::App& app;                       // the whole command line, for the help of the others
    const std::vector<std::string>& arguments; // as given, in UTF-8, the program's name first
    CConsole console;
};

// One command of didfw: its part of the command line, every option registered, and what runs it once that
// part was given. The options' values live with the handler.
struct SCommand {
    CLI::App* command = nullptr;
    std::function<int(SCommandRun&)> run;
};

// Registers one command on didfw's command line.
using AddCommandFunction = SCommand (*)(CLI::App& app);

// Every command of didfw, in the order in which its help lists them. A new command is a file of its own
// with its AddCommandFunction, and a line in this table.
std::span<const AddCommandFunction> DidfwCommands();
