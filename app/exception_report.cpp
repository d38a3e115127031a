#include "app/exception_report.h"

#include <cstdio>
#include <string>

namespace {

std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace

void ReportException(IUserPrompts& prompts, const std::exception_ptr& error) noexcept {
    const std::string text = ErrorText(error);
    std::fprintf(stderr, "didfwupdate: %s\n", text.c_str());
    std::fflush(stderr);
    try {
        prompts.ShowMessage(QString::fromStdString(text));
    } catch (...) {
        // The text is on standard error already; a failing message box must not end the program here.
        static_cast<void>(0);
    }
}
