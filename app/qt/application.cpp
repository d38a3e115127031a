#include "app/qt/application.h"

#include "app/qt/desktop_style.h"
#include "app/qt/exception_report.h"

#include <QFile>
#include <QFontDatabase>
#include <cstdio>

namespace {

// The windows are laid out for Tahoma. Where the system has no Tahoma, Wine's metric-compatible copy
// (Debian package fonts-wine) keeps the texts inside their controls; without it Qt falls back.
void AddTahomaWhereMissing() {
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        return;
    }
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFile::exists(QString::fromLatin1(file))) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        }
    }
}

} // namespace

CApplication::CApplication(int& argc, char** argv) : QApplication(argc, argv) {
    AddTahomaWhereMissing();
    setStyle(new CDesktopStyle);
}

bool CApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (prompts_ != nullptr) {
            ReportException(*prompts_, std::current_exception());
        } else {
            std::fputs("didfwupdate: an error reached the event loop\n", stderr);
        }
        return false;
    }
}
