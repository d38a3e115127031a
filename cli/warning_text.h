#pragma once

#include <string>
#include <string_view>

// The window's warnings end with what its buttons answer ("When ready, select YES", "Continue with the
// firmware update?"). At the terminal that last paragraph is asked only with --interactive; otherwise
// the warning is information, and a question nobody answers would only confuse.

// The warning without its closing question or button prompt.
std::string_view WarningInformation(std::string_view warning);

// The closing paragraph WarningInformation leaves out; empty when there is none.
std::string_view WarningQuestion(std::string_view warning);
