#pragma once

#include "app/logic/discovery_source.h"
#include "discovery/discovered_interface.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IDiscoveryDialogView;

// What the discovery dialog does, apart from drawing: a discovery when it is shown and on each click of
// Discover, the interfaces found listed in the order of their lines as text, OK enabled once a line is
// selected, and the chosen interface's address handed back. It knows the dialog only through
// IDiscoveryDialogView, so that every window toolkit shares it.
class CDiscoveryDialogLogic {
public:
    // view must outlive the logic; source is the discovery of this opening of the dialog, owned (with its
    // socket and listener thread) until the logic is destroyed. Nothing is asked of the view until
    // FormCreate.
    CDiscoveryDialogLogic(IDiscoveryDialogView& view, std::unique_ptr<IDiscoverySource> source);

    // The dialog's creation: nothing listed, OK disabled.
    void FormCreate();
    // The dialog is being shown: the first time, the discovery a click of Discover runs, so that the dialog
    // appears with what it found.
    void FormShow();

    // One discovery run: the list emptied and OK disabled, then the interfaces found. A failed run is
    // reported in a message box and leaves the list empty; the dialog stays usable.
    void btnDiscoverClick();
    void lstBoxClick();
    void lstBoxDblClick();
    void btnOKClick();
    void btnCancelClick();

    // The IP address of the interface chosen with OK; empty until then.
    const std::string& SelectedIP() const { return selectedIP_; }
    // The interfaces the list shows, in its order.
    const std::vector<TDiscoveredInterface>& Listed() const { return listed_; }

private:
    // The interface of the selected line, if a line is selected.
    const TDiscoveredInterface* Selected() const;

    IDiscoveryDialogView& view_;
    std::unique_ptr<IDiscoverySource> source_;
    std::vector<TDiscoveredInterface> listed_;
    std::string selectedIP_;
    bool shown_ = false;
};
