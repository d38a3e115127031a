#include "cli/warning_text.h"

namespace {

constexpr std::string_view kParagraphBreak = "\n\n";

// Where the closing paragraph begins when it is a question or a prompt for the window's button.
std::string_view::size_type QuestionStart(std::string_view warning) {
    const auto gap = warning.rfind(kParagraphBreak);
    if (gap == std::string_view::npos) {
        return std::string_view::npos;
    }
    const std::string_view last = warning.substr(gap + kParagraphBreak.size());
    if (last.ends_with('?') || last.starts_with("When ready, select")) {
        return gap;
    }
    return std::string_view::npos;
}

} // namespace

std::string_view WarningInformation(std::string_view warning) {
    return warning.substr(0, QuestionStart(warning));
}

std::string_view WarningQuestion(std::string_view warning) {
    const auto start = QuestionStart(warning);
    return start == std::string_view::npos ? std::string_view()
                                           : warning.substr(start + kParagraphBreak.size());
}
