#pragma once

#include "cli/console.h"

#include <string>
#include <string_view>

// What Enter alone answers: Yes where one device was named on purpose, No where a slip of the key would
// update a whole site.
enum class EDefaultAnswer { Yes, No };

// Writes question with its "[Y/n]" or "[y/N]" to the console's error stream and reads one line of answer.
// True for "y" or "yes" (in either case), or for an empty line when byDefault is Yes. Anything else, and
// the end of the input, is No.
bool AskOnTerminal(CConsole& console, std::string_view question, EDefaultAnswer byDefault);

// The question before the first device is touched, in the damage warning's closing words: "Continue with
// the firmware update of 10.0.0.5:10001?".
std::string StartQuestion(std::string_view devices);
