#pragma once

#include "app/logic/discovery_dialog_logic.h"
#include "app/logic/discovery_dialog_view.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A discovery dialog without a window: keeps what the logic shows, lets a test select and click as a user
// would (each selection tells the logic, as a list box does), runs the discovery at once on the test's
// thread and notes how the dialog looked while it waited.
class CScriptedDiscoveryDialogView : public IDiscoveryDialogView {
public:
    void SetLogic(CDiscoveryDialogLogic* logic) { logic_ = logic; }

    // The user clicks a line: it becomes the selection and the list box tells the logic.
    void ClickLine(std::size_t line) {
        selected = line;
        logic_->lstBoxClick();
    }
    void DoubleClickLine(std::size_t line) {
        ClickLine(line);
        logic_->lstBoxDblClick();
    }

    void ShowLines(const std::vector<std::string>& shown) override {
        lines = shown;
        selected.reset();
    }
    std::optional<std::size_t> SelectedLine() const override { return selected; }
    void SetOKEnabled(bool enabled) override { okEnabled = enabled; }
    void WaitForDiscovery(const std::function<void()>& discovery) override {
        ++waits;
        linesWhileWaiting.push_back(lines);
        okEnabledWhileWaiting.push_back(okEnabled);
        discovery();
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void CloseDialog(bool accepted) override { closedWith.push_back(accepted); }

    std::vector<std::string> lines;
    std::optional<std::size_t> selected;
    bool okEnabled = true; // as a button is made, until the logic says otherwise
    int waits = 0;
    std::vector<std::vector<std::string>> linesWhileWaiting;
    std::vector<bool> okEnabledWhileWaiting;
    std::vector<std::string> messages;
    // true for OK, false for Cancel, once per close
    std::vector<bool> closedWith;

private:
    CDiscoveryDialogLogic* logic_ = nullptr;
};
