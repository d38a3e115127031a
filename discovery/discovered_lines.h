#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// The lines a discovery run has found, each once, in the order they came. Each new line costs one hash
// look-up, so a flood of distinct replies does not slow every later one down.
class CDiscoveredLines {
public:
    // Adds the line unless it is there already; true when it was new.
    bool Add(const std::string& line);

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    std::unordered_set<std::string> seen_;
};
