/*
 * Stands in for the updater's window in tests of the logic. A test sets the public fields as the
 * user's input, queues answers to the questions, and lets the logic call the view; afterwards it
 * reads what the logic showed and set from the same fields. Values of which only the latest
 * matters are overwritten, while those whose sequence matters, such as progress and button states,
 * are collected in vectors. SetLogic has to come before a close is expected to work, because
 * CloseWindow asks the logic for permission. A second small class records the broadcast
 * percentages in the same way.
 */
#pragma once

#include "app/logic/progress_broadcast.h"
#include "app/logic/updater_logic.h"
#include "app/logic/updater_view.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A window without a window: keeps what the logic shows and sets, answers its questions from a script,
// and passes a close request back to the logic as a real window does. A question with no scripted answer
// left is answered No and counted as unexpected.
class CScriptedView : public IUpdaterView {
public:
    // One message or question as the logic asked for it, kept in the order of the calls, so a test
    // can check wording, kind and default button together.
    struct TShown {
        EPromptKind kind;
        bool question;
        std::string text;
        std::string instruction;
        bool defaultNo = false; // a question whose default button is No
    };

    // Kept as a plain pointer and not owned, so the logic must still exist whenever CloseWindow is
    // called.
    void SetLogic(CUpdaterLogic* logic) { logic_ = logic; }
    CScriptedView& Answer(bool yes) {
        answers_.push_back(yes);
        return *this;
    }
    // Runs each time the logic lets the window handle its events, as the user could act then.
    std::function<void()> onEvents;

    void ShowMessage(const std::string& text) override {
        shown.push_back({EPromptKind::Message, false, text, {}});
    }
    bool AskYesNo(EPromptKind kind, const std::string& text, const std::string& instruction) override {
        return Ask({kind, true, text, instruction, false});
    }
    bool AskYesNoDefaultNo(EPromptKind kind, const std::string& text,
                           const std::string& instruction) override {
        // The default button is only recorded. The answer comes from the same queue as for other
        // questions, so a test can tell the two kinds apart only by defaultNo.
        return Ask({kind, true, text, instruction, true});
    }
    // The question is stored before it is answered, so an unexpected one also appears in shown.
    // After a single Answer(true), the first question returns true; a second returns false and
    // raises unexpectedQuestions to 1.
    bool Ask(TShown question) {
        shown.push_back(std::move(question));
        if (answers_.empty()) {
            ++unexpectedQuestions;
            return false;
        }
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TShown& prompt : shown) {
            texts.push_back(prompt.text);
        }
        return texts;
    }

    void SetPortList(const std::vector<std::string>& entries, int selected) override {
        portEntries = entries;
        // Taken over unchecked and returned by SelectedPortIndex. A test can change the field to
        // act as a user who picks another entry.
        selectedPort = selected;
    }
    int SelectedPortIndex() const override { return selectedPort; }
    std::string IPAddressText() const override { return ipAddress; }
    void SetIPAddressText(const std::string& text) override { ipAddress = text; }
    std::string PortText() const override { return port; }
    void SetPortText(const std::string& text) override { port = text; }
    bool UseBuiltinChecked() const override { return useBuiltin; }
    void SetUseBuiltinChecked(bool checked) override { useBuiltin = checked; }
    void SetChooseFileEnabled(bool enabled) override { chooseFileEnabled = enabled; }
    void ShowFileLabel(const SChosenFileLabel& label) override {
        fileName = label.wholeName;
        fileLabel = label;
    }
    void SetFirmwareVersionText(const std::string& text) override { firmwareVersionText = text; }
    void SetDeviceVersionText(const std::string& text) override { deviceVersionTexts.push_back(text); }
    void SetProgramVersionText(const std::string& text) override { programVersionText = text; }
    void HideMiddlePanel() override { middlePanelHidden = true; }
    void SetRunButtonsEnabled(bool enabled) override { runButtonsEnabled.push_back(enabled); }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void SetPercentText(const std::string& text) override { percentTexts.push_back(text); }
    // The callback runs inside the logic's own call, so it can act in the middle of a run, for
    // example by asking to close. The count goes up first and therefore already includes the
    // current call.
    void ProcessPendingEvents() override {
        ++eventsProcessed;
        if (onEvents) {
            onEvents();
        }
    }
    // Returns whatever the test has put into chosenFile; while that is empty, the result is that
    // of a dialog left without a choice.
    std::optional<std::string> ChooseFile(const std::string& /*current*/) override { return chosenFile; }
    std::optional<std::string> RunDiscoveryDialog() override { return discoveredAddress; }
    void ShowForm() override { shownForm = true; }
    // The logic may refuse, and closed then stays false. Without a logic set, the call does
    // nothing.
    void CloseWindow() override {
        if (logic_ != nullptr && logic_->RequestClose()) {
            closed = true;
        }
    }
    // Only notes the status, so the test goes on after the logic has ended the program.
    void EndProgram(int status) override { endStatus = status; }

    std::vector<TShown> shown;
    int unexpectedQuestions = 0;
    std::vector<std::string> portEntries;
    int selectedPort = -1;
    // This and the other starting values are what the logic reads or a test sees until one of them
    // sets something else.
    std::string ipAddress = "0.0.0.0";
    std::string port = "10001";
    bool useBuiltin = true;
    bool chooseFileEnabled = false;
    std::string fileName;
    SChosenFileLabel fileLabel;
    std::string firmwareVersionText = "- No firmware embedded -";
    std::vector<std::string> deviceVersionTexts;
    std::string programVersionText;
    bool middlePanelHidden = false;
    std::vector<bool> runButtonsEnabled;
    std::vector<int> progress;
    std::vector<std::string> percentTexts;
    int eventsProcessed = 0;
    std::optional<std::string> chosenFile;
    std::optional<std::string> discoveredAddress;
    bool shownForm = false;
    bool closed = false;
    // Empty until EndProgram is called, which keeps a program that has not ended apart from one
    // that ended with status 0.
    std::optional<int> endStatus;

private:
    CUpdaterLogic* logic_ = nullptr;
    std::deque<bool> answers_;
};

// Keeps every percentage broadcast.
class CRecordingBroadcast : public IProgressBroadcast {
public:
    void Send(std::int32_t percent) override { sent.push_back(percent); }
    // Holds repeated values too, in the order they were sent, so a test can check both the
    // sequence and the number of broadcasts.
    std::vector<int> sent;
};
