#include "app/form_discover_lantronix.h"

#include "app/exception_report.h"
#include "ui_form_discover_lantronix.h"

#include <QListWidget>
#include <QPushButton>

TFormDiscoverLantronix::TFormDiscoverLantronix(QWidget* owner, std::unique_ptr<IDiscoverySource> source,
                                               IUserPrompts& prompts)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TFormDiscoverLantronix>()), source_(std::move(source)), prompts_(prompts) {
    ui->setupUi(this);
    ui->btnOK->setEnabled(false);
    connect(ui->btnDiscover, &QPushButton::clicked, this, &TFormDiscoverLantronix::btnDiscoverClick);
    connect(ui->btnOK, &QPushButton::clicked, this, &TFormDiscoverLantronix::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TFormDiscoverLantronix::btnCancelClick);
    connect(ui->lstBox, &QListWidget::itemSelectionChanged, this, &TFormDiscoverLantronix::lstBoxClick);
    connect(ui->lstBox, &QListWidget::itemDoubleClicked, this, &TFormDiscoverLantronix::lstBoxDblClick);
}

// The source goes first (its socket closes and its listener thread ends) while the form still exists.
TFormDiscoverLantronix::~TFormDiscoverLantronix() {
    source_.reset();
}

void TFormDiscoverLantronix::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first run happens while the dialog is being shown, so it appears with the lines found.
    if (!discoveredOnShow_) {
        discoveredOnShow_ = true;
        ui->btnDiscover->click();
    }
}

void TFormDiscoverLantronix::btnDiscoverClick() {
    ui->lstBox->clear();
    ui->btnOK->setEnabled(false);
    // A failed run leaves the list empty and the dialog usable; the error goes to the top-level report.
    RunReportingExceptions(prompts_, [this] {
        const std::vector<std::string> lines = source_->Run();
        for (const std::string& line : lines) {
            const QString text = QString::fromStdString(line);
            if (ui->lstBox->findItems(text, Qt::MatchExactly).isEmpty()) {
                ui->lstBox->addItem(text);
            }
        }
    });
}

void TFormDiscoverLantronix::lstBoxClick() {
    if (!ui->lstBox->selectedItems().isEmpty()) {
        ui->btnOK->setEnabled(true);
    }
}

void TFormDiscoverLantronix::lstBoxDblClick() {
    if (!ui->lstBox->selectedItems().isEmpty()) {
        ui->btnOK->click();
    }
}

void TFormDiscoverLantronix::btnOKClick() {
    const auto selected = ui->lstBox->selectedItems();
    if (selected.isEmpty()) {
        return;
    }
    // Every line starts with the interface's address followed by a blank.
    const QString line = selected.front()->text();
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    SelectedIP = blank < 0 ? line : line.left(blank);
    accept();
}

void TFormDiscoverLantronix::btnCancelClick() {
    reject();
}
