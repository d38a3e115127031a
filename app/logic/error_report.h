#pragma once

#include <exception>
#include <functional>
#include <string>

// The updater's top-level error reporting, for any window: the error's text goes to standard error and to
// show (a message box). Never throws.
void ReportError(const std::exception_ptr& error,
                 const std::function<void(const std::string&)>& show) noexcept;

// Runs action; an exception that leaves it is reported instead of passing on. Returns false then.
template <typename Action>
bool RunReportingErrors(const std::function<void(const std::string&)>& show, Action&& action) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        ReportError(std::current_exception(), show);
        return false;
    }
}
