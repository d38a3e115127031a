/*
 * The set decides whether a line is new; the vector keeps order.
 */
#include "discovery/discovered_lines.h"

bool CDiscoveredLines::Add(const std::string& line) {
    if (!seen_.insert(line).second) {
        return false;
    }
    lines_.push_back(line);
    return true;
}
