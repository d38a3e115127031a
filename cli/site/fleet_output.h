#pragma once

#include "cli/site/fleet_board.h"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class EFleetOutputMode {
    Json,     // one JSON object per event on standard output, each naming its device
    Terminal, // one line per device on standard error, redrawn in place
    Lines,    // a line per device and event on standard error, progress every 10 %
};

// What didfw tells during an update of several devices, and the summary at its end.
class CFleetOutput {
public:
    // terminalDescriptor: the terminal the live lines go to (for its width and height); confirmationBound:
    // how long each device's confirmation may wait, as the note that it begins says.
    CFleetOutput(EFleetOutputMode mode, std::ostream& out, std::ostream& err, int terminalDescriptor,
                 std::string image, std::chrono::milliseconds confirmationBound);

    // Something about the whole run, not one device.
    void Note(std::string_view text);
    void Error(std::string_view kind, std::string_view message);

    // A change of one device; devices as they stand now.
    void Show(const CFleetEvent& event, const std::vector<CFleetDevice>& devices);
    // Draws the live lines again (terminal only).
    void Redraw(const std::vector<CFleetDevice>& devices);
    // Leaves the live lines as they last stood.
    void EndLive();

    // The table at the end (text) or the summary event (JSON).
    void Summary(const std::vector<CFleetDevice>& devices, const nlohmann::json& summary);

private:
    std::vector<std::string> LiveLines(const std::vector<CFleetDevice>& devices, int columns, int rows);
    void ClearLive();

    EFleetOutputMode mode_;
    std::ostream& out_;
    std::ostream& err_;
    int terminal_;
    std::string image_;
    std::chrono::milliseconds confirmationBound_;
    std::size_t liveShown_ = 0;      // lines drawn below the cursor's line
    std::vector<bool> printedAbove_; // a finished device's line printed above the live lines
    std::vector<int> lastTenth_;     // Lines mode: the last tenth of progress told
};

// Seconds with one decimal, as the summary shows a device's time ("11.3 s").
std::string ElapsedText(std::chrono::steady_clock::duration time);
