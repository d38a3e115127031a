#pragma once

#include "app/discovery_source.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormDiscoverLantronix;
}
class IUserPrompts;

// The dialog in which the user finds the Ethernet DALI interfaces and picks one. It runs a discovery
// when it is shown and on each click of Discover; OK hands back the chosen line's address in SelectedIP.
class TFormDiscoverLantronix : public QDialog {
    Q_OBJECT

public:
    // source: the discovery for this opening, owned until the dialog is destroyed. prompts: where errors
    // of a discovery run are reported (the dialog stays open).
    TFormDiscoverLantronix(QWidget* owner, std::unique_ptr<IDiscoverySource> source, IUserPrompts& prompts);
    ~TFormDiscoverLantronix() override;

    // The IP address text chosen with OK; empty until then.
    QString SelectedIP;

    Ui::TFormDiscoverLantronix& Controls() { return *ui; }

    void btnDiscoverClick();
    void btnOKClick();
    void btnCancelClick();
    void lstBoxClick();
    void lstBoxDblClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One run of the source; the dialog keeps painting until it is over.
    std::vector<std::string> RunWhilePainting();

    std::unique_ptr<Ui::TFormDiscoverLantronix> ui;
    std::unique_ptr<IDiscoverySource> source_;
    IUserPrompts& prompts_;
    bool discoveredOnShow_ = false;
    bool showing_ = false; // the run started by showing the dialog is under way
};
