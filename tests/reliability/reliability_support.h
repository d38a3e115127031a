#pragma once

// didfw run against a device, timed: what the reliability tests share.

#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

struct CTimedResult {
    CProcessResult result;
    std::chrono::milliseconds elapsed{};
};

// Runs didfw with the arguments (and an optional command in front, such as a change of user) and times it;
// a run longer than the limit is killed and shows as exit status -1.
inline CTimedResult RunDidfw(std::vector<std::string> arguments, std::chrono::seconds limit,
                             std::vector<std::string> prefix = {}) {
    arguments.insert(arguments.begin(), DIDFW_PATH);
    arguments.insert(arguments.begin(), prefix.begin(), prefix.end());
    const auto start = std::chrono::steady_clock::now();
    CTimedResult timed;
    timed.result = RunProcess(arguments, {}, limit);
    timed.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return timed;
}
