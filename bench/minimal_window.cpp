// The smallest Qt Widgets programs that show a window, the references for the updater's start-up time:
// "minimal_window" shows an empty window, "hello_window" the classic first program of Qt, a push button
// that says "Hello world!". Only the second draws text, and so only it loads the system's fonts as every
// window with a label must.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
#ifdef DIDFW_HELLO_WINDOW
    QPushButton window(QStringLiteral("Hello world!"));
#else
    QWidget window;
#endif
    window.resize(400, 300);
    window.show();
    return application.exec();
}
