#pragma once

#include <QWidget>
#include <memory>

class CSwitches;
class IUserPrompts;
class TFormUI;

// The hidden main form. Creating it creates the updater window and runs the whole start-up routine, which
// shows the window once it is the only instance (unless "Invisible"), switch-driven runs and commands
// included.
class TFormMain : public QWidget {
    Q_OBJECT

public:
    TFormMain(IUserPrompts& prompts, const CSwitches& switches);
    ~TFormMain() override;

    TFormUI& FormUI() { return *formUI_; }

private:
    void FormCreate(const CSwitches& switches);

    IUserPrompts& prompts_;
    std::unique_ptr<TFormUI> formUI_;
};
