/*
 * Polls a file until a predicate accepts its whole content, and counts receipts in the text of a
 * simulator's log.
 */
#include "support/simulator_log.h"

#include <fstream>
#include <sstream>
#include <thread>

bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& holds,
                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::ostringstream content;
        // A file that does not exist yet counts as empty, so waiting may begin before it is
        // created.
        if (std::ifstream file(path, std::ios::binary); file) {
            content << file.rdbuf();
        }
        if (holds(content.str())) {
            return true;
        }
        // Checked after the predicate, so even a zero time-out gets one look.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::size_t ReceivedCount(const std::string& log, const std::string& startHex) {
    std::size_t count = 0;
    for (std::size_t at = log.find(" in " + startHex); at != std::string::npos;
         at = log.find(" in " + startHex, at + 1)) {
        ++count;
    }
    return count;
}
