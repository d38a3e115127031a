#include "app/qt/exception_report.h"

#include "app/logic/error_report.h"

void ReportException(IUserPrompts& prompts, const std::exception_ptr& error) noexcept {
    ReportError(error,
                [&prompts](const std::string& text) { prompts.ShowMessage(QString::fromStdString(text)); });
}
