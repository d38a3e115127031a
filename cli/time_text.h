#pragma once

#include <chrono>
#include <string>

// A moment as the report and the logs write it, in UTC: "2024-05-01T09:30:12Z", or with milliseconds
// "2024-05-01T09:30:12.345Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time, bool milliseconds = false);
