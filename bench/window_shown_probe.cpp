// Preloaded into a Qt program (LD_PRELOAD): ends the process once its first top-level window has been
// shown and painted, so that the program's whole run is its time to a visible window. The same probe goes
// into the updater and into the reference programs, so all of them stop at the same point.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <unistd.h>

namespace {

class CWindowShownProbe final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The paint event of a visible top-level widget starts the pass that draws the window and its
        // children and puts the result on screen. The exit waits until that pass is over: leaving at the
        // event itself would stop before any text is drawn, so a window of texts would look no slower
        // than an empty one.
        if (event->type() == QEvent::Paint && !exitQueued_) {
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget != nullptr && widget->isWindow() && widget->isVisible()) {
                exitQueued_ = true;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { ::_exit(0); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    bool exitQueued_ = false;
};

void InstallProbe() {
    // Lives until the process ends after the first paint.
    static CWindowShownProbe probe;
    QCoreApplication::instance()->installEventFilter(&probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
