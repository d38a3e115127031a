#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The discovery dialog as its logic (CDiscoveryDialogLogic) sees it. A view draws, runs what it is handed
// and closes; which lines it lists, in which order, and what OK hands back are the logic's. The Qt dialog
// (Linux) and the Win32 dialog (Windows) implement it, and tests script it.
class IDiscoveryDialogView {
public:
    virtual ~IDiscoveryDialogView() = default;

    // The list box holds exactly these lines in this order (it sorts nothing itself), none selected.
    virtual void ShowLines(const std::vector<std::string>& lines) = 0;
    // Where the selected line stands in what ShowLines showed; nothing when no line is selected.
    virtual std::optional<std::size_t> SelectedLine() const = 0;
    virtual void SetOKEnabled(bool enabled) = 0;

    // Runs discovery, which waits on the network for seconds, and returns when it has ended; what it
    // throws passes on. The dialog takes no input meanwhile, so that no second run, OK or Cancel starts in
    // the middle of one; whether it keeps painting is the view's.
    virtual void WaitForDiscovery(const std::function<void()>& discovery) = 0;

    // A plain message box: the error of a failed run.
    virtual void ShowMessage(const std::string& text) = 0;

    // Ends the modal dialog with OK (accepted) or Cancel.
    virtual void CloseDialog(bool accepted) = 0;
};
