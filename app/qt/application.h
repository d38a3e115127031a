#pragma once

#include <QApplication>

class IUserPrompts;

// The application object. An exception that leaves an event handler is reported (message box and
// standard error) instead of unwinding through the event loop.
class CApplication : public QApplication {
public:
    CApplication(int& argc, char** argv);

    // Where errors are shown; until set they go to standard error only.
    void SetPrompts(IUserPrompts* prompts) { prompts_ = prompts; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    IUserPrompts* prompts_ = nullptr;
};
