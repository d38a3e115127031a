#include "app/form_discover_lantronix.h"

#include "app/exception_report.h"
#include "ui_form_discover_lantronix.h"

#include <QEventLoop>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <future>

TFormDiscoverLantronix::TFormDiscoverLantronix(QWidget* owner, std::unique_ptr<IDiscoverySource> source,
                                               IUserPrompts& prompts)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TFormDiscoverLantronix>()), source_(std::move(source)), prompts_(prompts) {
    ui->setupUi(this);
    // The white top panel gets its colour from its palette: a style sheet there would also give the text
    // inside it a font of the style sheet's own.
    QPalette topPalette = ui->pnlTop->palette();
    topPalette.setColor(QPalette::Window, Qt::white);
    ui->pnlTop->setPalette(topPalette);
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

namespace {

// Ends the waiting event loop however the run ends. The quit is queued, so it also ends a loop that starts
// only after the run is over.
class CQuitWhenDone {
public:
    explicit CQuitWhenDone(QEventLoop& loop) : loop_(loop) {}
    ~CQuitWhenDone() { QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection); }
    CQuitWhenDone(const CQuitWhenDone&) = delete;
    CQuitWhenDone& operator=(const CQuitWhenDone&) = delete;

private:
    QEventLoop& loop_;
};

} // namespace

void TFormDiscoverLantronix::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first run happens while the dialog is being shown, so it appears with the lines found.
    if (!discoveredOnShow_) {
        discoveredOnShow_ = true;
        showing_ = true;
        ui->btnDiscover->click();
        showing_ = false;
    }
}

void TFormDiscoverLantronix::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: only a click on Cancel (or OK) ends it, never the Escape key.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormDiscoverLantronix::btnDiscoverClick() {
    ui->lstBox->clear();
    ui->btnOK->setEnabled(false);
    // A failed run leaves the list empty and the dialog usable; the error goes to the top-level report.
    RunReportingExceptions(prompts_, [this] {
        QSet<QString> listed;
        // The first run comes while the dialog is being shown, before its window is on the screen, and
        // holds this thread as it always did (within the run's limit); later ones leave the dialog painting.
        for (const std::string& line : showing_ ? source_->Run() : RunWhilePainting()) {
            const QString text = QString::fromStdString(line);
            if (!listed.contains(text)) {
                listed.insert(text);
                ui->lstBox->addItem(text);
            }
        }
    });
}

std::vector<std::string> TFormDiscoverLantronix::RunWhilePainting() {
    // The run waits on the network for seconds; on a thread of its own it leaves this one free to paint.
    // Input waits until the run is over, as it would while this thread was busy, so that no second run,
    // OK or Cancel can start in the middle of this one.
    QEventLoop waiting;
    auto run = std::async(std::launch::async, [this, &waiting] {
        const CQuitWhenDone quit(waiting);
        return source_->Run();
    });
    waiting.exec(QEventLoop::ExcludeUserInputEvents);
    return run.get();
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
