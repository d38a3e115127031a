#include "app/logic/discovery_dialog_logic.h"

#include "app/logic/discovery_dialog_view.h"
#include "app/logic/error_report.h"

#include <algorithm>
#include <iterator>

CDiscoveryDialogLogic::CDiscoveryDialogLogic(IDiscoveryDialogView& view,
                                             std::unique_ptr<IDiscoverySource> source)
    : view_(view), source_(std::move(source)) {}

void CDiscoveryDialogLogic::FormCreate() {
    view_.ShowLines({});
    view_.SetOKEnabled(false);
}

void CDiscoveryDialogLogic::FormShow() {
    // A window shown again (restored after it was minimised) keeps its list.
    if (shown_) {
        return;
    }
    shown_ = true;
    btnDiscoverClick();
}

void CDiscoveryDialogLogic::btnDiscoverClick() {
    listed_.clear();
    view_.ShowLines({});
    view_.SetOKEnabled(false);
    RunReportingErrors([this](const std::string& text) { view_.ShowMessage(text); },
                       [this] {
                           std::vector<TDiscoveredInterface> found;
                           view_.WaitForDiscovery([this, &found] { found = source_->Run(); });
                           // The discovery gives each interface once, in the order the replies came; the
                           // list shows them in the order of their lines, however the network delivered.
                           std::ranges::sort(found, ListedBefore);
                           std::vector<std::string> lines;
                           lines.reserve(found.size());
                           std::ranges::transform(found, std::back_inserter(lines), DiscoveredInterfaceLine);
                           listed_ = std::move(found);
                           view_.ShowLines(lines);
                       });
}

const TDiscoveredInterface* CDiscoveryDialogLogic::Selected() const {
    const std::optional<std::size_t> line = view_.SelectedLine();
    return line && *line < listed_.size() ? &listed_[*line] : nullptr;
}

void CDiscoveryDialogLogic::lstBoxClick() {
    if (Selected() != nullptr) {
        view_.SetOKEnabled(true);
    }
}

void CDiscoveryDialogLogic::lstBoxDblClick() {
    if (Selected() != nullptr) {
        btnOKClick();
    }
}

void CDiscoveryDialogLogic::btnOKClick() {
    if (const TDiscoveredInterface* chosen = Selected()) {
        selectedIP_ = chosen->IPAddress;
        view_.CloseDialog(true);
    }
}

void CDiscoveryDialogLogic::btnCancelClick() {
    view_.CloseDialog(false);
}
