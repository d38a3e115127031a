#include "app/logic/error_report.h"

#include <cstdio>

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

void ReportError(const std::exception_ptr& error,
                 const std::function<void(const std::string&)>& show) noexcept {
    try {
        const std::string text = ErrorText(error);
        std::fprintf(stderr, "didfwupdate: %s\n", text.c_str());
        std::fflush(stderr);
        try {
            show(text);
        } catch (...) {
            // The text is on standard error already; a failing message box must not end the program here.
            static_cast<void>(0);
        }
    } catch (...) {
        // Not even the text could be made (no memory): there is nothing left to tell.
        static_cast<void>(0);
    }
}
