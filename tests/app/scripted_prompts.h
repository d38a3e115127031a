#pragma once

#include "app/qt/user_prompts.h"

#include <deque>
#include <string>
#include <vector>

// Answers the updater's message boxes and questions from a script and keeps every prompt shown.
// A question with no scripted answer left is answered No and counted as unexpected.
class CScriptedPrompts : public IUserPrompts {
public:
    CScriptedPrompts& Answer(EPromptAnswer answer) {
        answers_.push_back(answer);
        return *this;
    }
    CScriptedPrompts& AnswerYes(int times = 1) {
        for (int i = 0; i < times; ++i) {
            Answer(EPromptAnswer::Yes);
        }
        return *this;
    }

    EPromptAnswer Show(const TPrompt& prompt) override {
        shown_.push_back(prompt);
        if (onShow_) {
            onShow_(prompt);
        }
        if (prompt.buttons == EPromptButtons::Ok) {
            return EPromptAnswer::Ok;
        }
        if (answers_.empty()) {
            ++unexpectedQuestions_;
            return EPromptAnswer::No;
        }
        const EPromptAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    // Runs while a prompt is open, as a user could act then.
    void OnShow(std::function<void(const TPrompt&)> action) { onShow_ = std::move(action); }

    const std::vector<TPrompt>& Shown() const { return shown_; }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const TPrompt& prompt : shown_) {
            texts.push_back(
                (prompt.instruction.isEmpty() ? QString() : prompt.instruction + QStringLiteral(" | "))
                    .toStdString() +
                prompt.text.toStdString());
        }
        return texts;
    }
    int UnexpectedQuestions() const { return unexpectedQuestions_; }
    std::size_t AnswersLeft() const { return answers_.size(); }

private:
    std::deque<EPromptAnswer> answers_;
    std::vector<TPrompt> shown_;
    std::function<void(const TPrompt&)> onShow_;
    int unexpectedQuestions_ = 0;
};
