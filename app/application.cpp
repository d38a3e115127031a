#include "app/application.h"

#include "app/exception_report.h"

#include <cstdio>

CApplication::CApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
