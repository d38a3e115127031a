#pragma once

#include "app/qt/user_prompts.h"

#include <exception>

// The updater's top-level error reporting: shows the error's text in a message box and writes it to
// standard error. Never throws.
void ReportException(IUserPrompts& prompts, const std::exception_ptr& error) noexcept;

// Runs action; an exception that leaves it is reported instead of passing on. Returns false then.
template <typename Action>
bool RunReportingExceptions(IUserPrompts& prompts, Action&& action) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        ReportException(prompts, std::current_exception());
        return false;
    }
}
