#pragma once

#include <string>
#include <string_view>

// The text with every byte outside printable ASCII (control characters, DEL and every byte from 80 on)
// written as \xNN, so that bytes taken from an image or a device can be shown on a terminal, in a dialog
// or in JSON without acting on any of them. "a\x1B[2Jb" gives "a\\x1B[2Jb".
std::string PrintableText(std::string_view bytes);
