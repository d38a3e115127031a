#pragma once

#include "app/logic/discovery_dialog_logic.h"
#include "app/logic/discovery_dialog_view.h"
#include "app/logic/discovery_source.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TFormDiscoverLantronix;
}
class IUserPrompts;

// The dialog in which the user finds the Ethernet DALI interfaces and picks one: a Qt view over
// CDiscoveryDialogLogic. It runs a discovery when it is shown and on each click of Discover; OK hands back
// the chosen interface's address in SelectedIP.
class TFormDiscoverLantronix : public QDialog, private IDiscoveryDialogView {
    Q_OBJECT

public:
    // source: the discovery for this opening, owned until the dialog is destroyed. prompts: where errors
    // of a discovery run are reported (the dialog stays open).
    TFormDiscoverLantronix(QWidget* owner, std::unique_ptr<IDiscoverySource> source, IUserPrompts& prompts);
    ~TFormDiscoverLantronix() override;

    // The IP address text chosen with OK; empty until then.
    const std::string& SelectedIP() const { return logic_.SelectedIP(); }

    Ui::TFormDiscoverLantronix& Controls() { return *ui; }

    void btnDiscoverClick() { logic_.btnDiscoverClick(); }
    void btnOKClick() { logic_.btnOKClick(); }
    void btnCancelClick() { logic_.btnCancelClick(); }
    void lstBoxClick() { logic_.lstBoxClick(); }
    void lstBoxDblClick() { logic_.lstBoxDblClick(); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowLines(const std::vector<std::string>& lines) override;
    std::optional<std::size_t> SelectedLine() const override;
    void SetOKEnabled(bool enabled) override;
    void WaitForDiscovery(const std::function<void()>& discovery) override;
    void ShowMessage(const std::string& text) override;
    void CloseDialog(bool accepted) override;

    std::unique_ptr<Ui::TFormDiscoverLantronix> ui;
    IUserPrompts& prompts_;
    bool showing_ = false; // the run started by showing the dialog is under way
    // Last, so that it goes first: the discovery's socket closes and its listener thread ends while the
    // form still exists.
    CDiscoveryDialogLogic logic_;
};
