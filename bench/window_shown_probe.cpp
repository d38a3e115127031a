// Preloaded into a Qt program (LD_PRELOAD): ends the process as soon as its first top-level window has been
// shown and painted, so that the program's whole run is its time to a visible window. The same probe goes
// into the updater and into the reference program, so both stop at the same point.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <unistd.h>

namespace {

class CWindowShownProbe final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A paint of a visible top-level widget means the window is on screen with its content.
        if (event->type() == QEvent::Paint) {
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget != nullptr && widget->isWindow() && widget->isVisible()) {
                ::_exit(0);
            }
        }
        return false;
    }
};

void InstallProbe() {
    // Lives until the process ends at the first paint.
    static CWindowShownProbe probe;
    QCoreApplication::instance()->installEventFilter(&probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
